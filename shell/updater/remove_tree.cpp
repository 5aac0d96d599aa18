#include "shell/updater/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "shell/single_instance/unique_fd.hpp"

namespace glintmere::shell::updater {
namespace {

using single_instance::UniqueFd;

struct Child {
  std::string name;
  bool folder = false;  // a folder itself, not a link to one
};

// The folder's entries, read from its start (the descriptor is read again after the folder changed).
std::vector<Child> children_of(int folder_fd) {
  std::vector<Child> children;
  DIR* listing = ::fdopendir(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
  if (listing == nullptr) return children;
  // A duplicate shares the position that the last listing left at the end.
  ::rewinddir(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      folder = ::fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
    }
    children.push_back({name, folder});
  }
  ::closedir(listing);
  return children;
}

// Opens the folder `name` inside `parent_fd`, never through a link. A folder may lack the owner's
// bits that a bundle gave it; it is ours, so they are given back (left alone when present: each
// change is a write to the disk). Moving a folder to another parent rewrites its "..", which needs the
// write bit too.
UniqueFd open_ours(int parent_fd, const std::string& name) {
  UniqueFd folder(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (folder && ::fstat(folder.get(), &status) == 0 && (status.st_mode & S_IRWXU) != S_IRWXU)
    (void)::fchmod(folder.get(), S_IRWXU);
  return folder;
}

// Moves the folder `name` inside `from_fd` to the top of the tree under a name not taken there.
bool lift(int from_fd, const std::string& name, int top_fd, std::uint64_t& next_name) {
  open_ours(from_fd, name);
  for (;;) {
    const std::string fresh = "lifted-" + std::to_string(next_name++);
    if (::renameat2(from_fd, name.c_str(), top_fd, fresh.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno != EINVAL) return false;
    // A file system that cannot refuse to replace; nothing but this removal writes inside the tree.
    struct stat taken {};
    if (::fstatat(top_fd, fresh.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
    return ::renameat(from_fd, name.c_str(), top_fd, fresh.c_str()) == 0;
  }
}

// Empties the folder `name` at the top of the tree, moving its folders up beside it, and removes it.
bool empty_and_remove(int top_fd, const std::string& name, std::uint64_t& next_name) {
  UniqueFd folder = open_ours(top_fd, name);
  if (!folder) return false;
  bool changed = false;
  for (const auto& child : children_of(folder.get())) {
    if (child.folder) {
      changed = lift(folder.get(), child.name, top_fd, next_name) || changed;
    } else {
      changed = ::unlinkat(folder.get(), child.name.c_str(), 0) == 0 || changed;
    }
  }
  folder.reset();
  return ::unlinkat(top_fd, name.c_str(), AT_REMOVEDIR) == 0 || changed;
}

}  // namespace

void remove_tree(int parent_fd, const std::string& name) {
  UniqueFd top = open_ours(parent_fd, name);
  if (!top) {
    ::unlinkat(parent_fd, name.c_str(), 0);  // a file or a link (or nothing)
    return;
  }
  std::uint64_t next_name = 0;
  // Each round removes what lies at the top and lifts what lay one level below it, so the rounds
  // are as many as the tree is deep; a round that changes nothing ends the work.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& child : children_of(top.get())) {
      if (child.folder) {
        changed = empty_and_remove(top.get(), child.name, next_name) || changed;
      } else {
        changed = ::unlinkat(top.get(), child.name.c_str(), 0) == 0 || changed;
      }
    }
  }
  top.reset();
  ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace glintmere::shell::updater
