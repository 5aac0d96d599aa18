#pragma once
// The lock file that decides which process is the first instance.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/single_instance/unique_fd.hpp"

namespace glintmere::shell::single_instance {

// Opens (creating when missing) the lock file and tries to take an exclusive flock() without waiting.
// Gives the open descriptor while we hold the lock (closing it releases the lock, and so does our
// death, so a crash never leaves a lock behind), or nothing when another open file holds it.
// The descriptor is close-on-exec: a program we exec must not inherit the first instance's lock.
//
// The lock file is never removed: a process that opened the old file could then lock it while a
// third locks a new file of the same name, and both would think themselves first.
std::expected<std::optional<UniqueFd>, std::string> try_lock_instance(const std::filesystem::path& lock_path);

}  // namespace glintmere::shell::single_instance
