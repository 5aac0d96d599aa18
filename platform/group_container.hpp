#pragma once
// The container folder of an app group: a folder the program and its Share tool both reach.
#include <filesystem>
#include <optional>
#include <string_view>

namespace glintmere::platform {

// "$HOME/Library/Group Containers/<group id>", created (mode 0700) on first ask; none when there is no
// home folder, the id is not a single plain name, or the folder cannot be made.
std::optional<std::filesystem::path> app_group_container(std::string_view group_id);

}  // namespace glintmere::platform
