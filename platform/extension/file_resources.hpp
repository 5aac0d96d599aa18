#pragma once
// What the system knows of a file before it is used: its kind, its size and its content type, read
// without following a symbolic link (a link is not a regular file).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "platform/error.hpp"
#include "platform/extension/uttype.hpp"

namespace glintmere::platform::extension {

struct FileResources {
  bool is_regular_file = false;
  std::optional<std::uint64_t> file_size;  // for a regular file
  // For a regular file: from its name and, when that leaves it unsure, its first bytes.
  std::optional<UTType> content_type;
};

// The error names the file and says why its status can not be read (it is missing, a folder on its
// way is not searchable, …).
std::expected<FileResources, Error> file_resource_values(const std::filesystem::path& file);

}  // namespace glintmere::platform::extension
