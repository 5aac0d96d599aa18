#pragma once
// Copying a file into a new file, inside the kernel: the bytes never pass through a buffer of this
// process.
#include <cstdint>
#include <expected>
#include <filesystem>

#include "platform/error.hpp"

namespace glintmere::platform {

// How a copy ended.
struct CopiedFile {
  // False when the source held more than the copy's limit: the copy stopped there, and nothing is
  // left at the destination.
  bool whole = true;
  // The bytes copied; for a stopped copy, the most the source was seen to hold.
  std::uint64_t size = 0;
  bool operator==(const CopiedFile&) const = default;
};

// Copies the regular file at `source` (a symbolic link there is refused, not followed) to a new
// regular file at `destination`, which must not exist yet, made readable and writable by the user
// only; at most `max_bytes` bytes. The limit holds for the bytes copied, not for a size read before:
// a file that grows while it is copied, or is put in place of a smaller one, is stopped once it
// passes the limit (no more than one byte past it is copied). The data is shared with the source
// where the file system can (a reflink), else copied by copy_file_range, else by sendfile. On failure
// nothing is left at `destination`; the error names the file and says why.
std::expected<CopiedFile, Error> copy_regular_file(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination, std::uint64_t max_bytes);

}  // namespace glintmere::platform
