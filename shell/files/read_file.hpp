#pragma once
// Reading a whole file into memory: the one reader of the program's own files and of the files other
// programs hand it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace glintmere::files {

// What a file handed over by another program must be, beyond a regular file reached without a link.
struct FileRules {
  std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();  // larger: EFBIG
  // A file with another name elsewhere may be anyone's file that was linked in: EMLINK.
  bool single_link = false;
};

// The whole of the regular file at `path`, or the errno of what failed (EISDIR for a folder, EINVAL
// for anything else that is not a regular file, EFBIG for one larger than `max_bytes` by its status or
// by the bytes read: a sparse or endless file must not take the caller's memory). Opened without
// blocking, so that a pipe in its place cannot hold the caller; read into a buffer sized once from the
// file's status, so that a file that does not grow meanwhile is held in memory once.
std::expected<std::vector<std::uint8_t>, int> read_regular_file(const std::filesystem::path& path,
                                                                std::uint64_t max_bytes);

// The same for the entry `name` (one name, no path: EINVAL otherwise) of the folder open at
// `folder_fd`, never through a link (ELOOP), under `rules` (checked on the file's status before
// anything is read, and the size again while reading).
std::expected<std::vector<std::uint8_t>, int> read_regular_file_at(int folder_fd, const std::string& name,
                                                                   FileRules rules);

}  // namespace glintmere::files
