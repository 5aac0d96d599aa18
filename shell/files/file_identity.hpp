#pragma once
// Telling whether a name still holds the file it held: what a look at its status says of it.
#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace glintmere::files {

// The same device, inode, size and change time mean nobody has written the file since. Change times
// move in clock ticks, so a file changed twice within one tick can look the same: a caller that
// keeps what it read trusts only a file changed a tick or more before it looked.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec changed{};
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

enum class Links { follow, not_followed };

// The identity of the regular file at `path` (reached through a final link or only without one);
// none for anything else or when it cannot be looked at.
inline std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path, Links links) {
  struct stat status {};
  const int looked = links == Links::follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (looked != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_ctim};
}

}  // namespace glintmere::files
