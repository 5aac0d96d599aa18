#pragma once
// Copying a file into a new file, inside the kernel: the bytes never pass through a buffer of this
// process.
#include <expected>
#include <filesystem>

#include "platform/error.hpp"

namespace glintmere::platform {

// Copies the regular file at `source` (a symbolic link there is refused, not followed) to a new
// regular file at `destination`, which must not exist yet, made readable and writable by the user
// only. The data is shared with the source where the file system can (a reflink), else copied by
// copy_file_range, else by sendfile. On failure nothing is left at `destination`; the error names the
// file and says why.
std::expected<void, Error> copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace glintmere::platform
