#pragma once
// Unpacking an update bundle (a .tar.gz holding one application folder, "Glintmere.app/…") into a
// fresh folder, with every entry checked before it touches the disk.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace glintmere::shell::updater {

// Where an entry goes inside the application folder: its path split into names, the archive's top
// folder left out (empty for the top folder itself).
struct EntryPath {
  std::string top;                 // the archive's top folder, such as "Glintmere.app"
  std::vector<std::string> names;  // the rest, never "", "." or ".."
};

// Reads an entry's path as the archive states it. Refused: an empty or absolute path, a ".." name, and
// a path whose first name is not a folder ending in ".app".
std::expected<EntryPath, std::string> read_entry_path(std::string_view path);

// Whether a link at `link` (inside the application folder) whose text is `target` stays inside that
// folder when its names are followed one by one; absolute targets never do.
bool link_stays_inside(const std::vector<std::string>& link, std::string_view target);

// Unpacks the .tar.gz read from `archive_fd` (from its current offset) into `folder_name`, a folder
// that this makes inside the folder `parent_fd` and that must not exist yet. The archive's single top
// folder becomes that folder; directories, regular files, links and hard links inside it are written
// with O_NOFOLLOW all the way down, so no entry can reach through a link. Refused, with the entry
// named: an absolute path, "..", a second top folder, a path that passes through a link or a file, a
// link pointing outside the folder from where it ends up (a hard link to a link is a link too), a
// hard link to something outside, a device node or other special file, the same path twice. Files
// keep only their read and execute bits (0644 or 0755), folders are 0755. On a refusal the folder is
// left half-written for the caller to remove.
std::expected<void, std::string> unpack_bundle_archive(int archive_fd, int parent_fd, const std::string& folder_name);

}  // namespace glintmere::shell::updater
