#pragma once
// Reading a whole file into memory: the one reader of the program's own files and of the files other
// programs hand it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

namespace glintmere::files {

enum class Links { Follow, Refuse };

// The whole of the regular file at `path`, or the errno of what failed (EISDIR for a folder, EINVAL
// for anything else that is not a regular file; ELOOP for a link when links are refused). Opened
// without blocking, so that a pipe in its place cannot hold the caller; read into a buffer sized once
// from the file's status, so that a file that does not grow meanwhile is held in memory once.
std::expected<std::vector<std::uint8_t>, int> read_regular_file(const std::filesystem::path& path,
                                                                Links links = Links::Follow);

}  // namespace glintmere::files
