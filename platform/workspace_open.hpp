#pragma once
// Opening links with a chosen application bundle: the bundle's executable is started with the links
// as its arguments. A program that runs as a single instance hands them on to the copy already
// running.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace glintmere::platform {

// Starts the executable that the Info.plist of the bundle at `application` names, with `urls` as its
// arguments, detached from this process (it outlives it, and is never left for this process to
// reap), reading nothing from this process's standard input. Done when the program has started; an
// error says why it could not.
std::expected<void, Error> open_urls_with_application(const std::vector<std::string>& urls,
                                                      const std::filesystem::path& application);

}  // namespace glintmere::platform
