#pragma once
// The user's home folder, as every platform stand-in finds it.
#include <filesystem>
#include <optional>

namespace glintmere::platform {

// $HOME when it is an absolute path, else the password database's entry for this user.
std::optional<std::filesystem::path> home_folder();

}  // namespace glintmere::platform
