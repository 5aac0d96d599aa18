#pragma once
// Writing a whole file so that no reader, and no crash or power loss, ever sees a part of it.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/files/file_identity.hpp"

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
// A symbolic link at `path`: with Links::not_followed it is replaced like any file, as befits a name
// that only the program fills; with Links::follow the file at the end of the link (and of a chain of
// them) is replaced the same way, beside itself, and the link stays: a user who keeps settings
// elsewhere through a link keeps them there. A link that leads nowhere is written where it points,
// when that folder exists.
//
// The error is the system's text for what failed, naming the file written: "cannot write <path>:
// <text>" or "cannot replace <path>: <text>".
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              mode_t mode = 0666, Durability durability = Durability::Flushed,
                                              Links links = Links::not_followed);

}  // namespace glintmere::files
