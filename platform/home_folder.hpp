#pragma once
// The user's home folder, as every platform stand-in finds it.
#include <filesystem>
#include <optional>

namespace glintmere::platform {

// $HOME when it is an absolute path, else the password database's entry for this user.
std::optional<std::filesystem::path> home_folder();

// The home folder of this user's entry in the password database, whatever $HOME says; none when
// there is no entry or it names no absolute folder.
std::optional<std::filesystem::path> password_database_home();

}  // namespace glintmere::platform
