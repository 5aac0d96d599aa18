#include "src/mail_links/share_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/group_container.hpp"
#include "src/mail_links/mail_link.hpp"
#include "url/utf8.hpp"

namespace glintmere {
namespace {

// Empties the folder open at `fd` (which this call closes), walking only through folders opened with
// O_NOFOLLOW, so that a link swapped in anywhere is removed, never entered.
void empty_folder(int fd) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) continue;
    if (errno != EISDIR && errno != EPERM) continue;
    const int child = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    empty_folder(child);
    unlinkat(dirfd(dir), entry->d_name, AT_REMOVEDIR);
  }
  closedir(dir);
}

}  // namespace

std::optional<std::filesystem::path> group_container() {
  auto container = platform::app_group_container(kAppGroup);
  if (!container) return std::nullopt;
  return *container / "Shares";
}

void remove_share_folder(const std::filesystem::path& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return;
  if (S_ISLNK(status.st_mode)) {
    unlink(path.c_str());
    return;
  }
  if (!S_ISDIR(status.st_mode)) return;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  empty_folder(fd);
  rmdir(path.c_str());
}

void remove_stale_shares_in(const std::filesystem::path& container, std::chrono::system_clock::time_point now) {
  DIR* dir = opendir(container.c_str());
  if (dir == nullptr) return;
  using namespace std::chrono;
  const auto now_ns = duration_cast<nanoseconds>(now.time_since_epoch());
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    struct stat status {};
    if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (status.st_mtim.tv_nsec < 0 || status.st_mtim.tv_nsec >= 1'000'000'000) continue;
    const nanoseconds modified = seconds(status.st_mtim.tv_sec) + nanoseconds(status.st_mtim.tv_nsec);
    if (modified > now_ns) continue;
    if (now_ns - modified <= kStaleShareAge) continue;
    if (!url::detail::is_valid_utf8(name) || !is_share_id(name)) continue;
    remove_share_folder(container / std::string(name));
  }
  closedir(dir);
}

void remove_stale_shares() {
  auto container = group_container();
  if (!container) return;
  remove_stale_shares_in(*container, std::chrono::system_clock::now());
}

}  // namespace glintmere
