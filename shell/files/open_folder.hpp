#pragma once
// Opening folders without following links, so that what is reached through the descriptor stays
// inside the folder that was meant, whatever is swapped in at its path later.
#include <expected>
#include <filesystem>
#include <string_view>

#include "shell/files/unique_fd.hpp"

namespace glintmere::files {

// One entry's name: not empty, not "." or "..", no "/" and no NUL.
bool is_entry_name(std::string_view name);

// The folder at `path`, refused (ENOTDIR) when its last component is a link or not a folder.
std::expected<UniqueFd, int> open_folder(const std::filesystem::path& path);

// The folder `name` in the folder open at `parent_fd`, refused in the same way; EINVAL for a name that
// is not one entry's.
std::expected<UniqueFd, int> open_folder_at(int parent_fd, std::string_view name);

}  // namespace glintmere::files
