#pragma once
// Writing a whole file so that no reader, and no crash or power loss, ever sees a part of it.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace glintmere::files {

enum class Durability {
  Flushed,  // the bytes and the rename reach the disk before the call returns
  Cached,   // left to the system's write-back (files that may be lost, not torn)
};

// Replaces the file at `path` with `bytes`: they are written to "<name>.tmp" in the same folder, the
// temporary file is flushed to the disk and renamed over `path`, and the folder is flushed so the
// rename itself outlives a power loss. A reader opens the old file or the new one, never a part. A
// temporary file that a killed writer left behind is replaced. A new file gets `mode` less the
// umask; a file that already exists keeps its permission bits. The folder must exist.
//
// The error is the system's text for what failed, naming the file: "cannot write <path>: <text>" or
// "cannot replace <path>: <text>".
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              mode_t mode = 0666, Durability durability = Durability::Flushed);

}  // namespace glintmere::files
