#include "src/mail_links/share_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/group_container.hpp"
#include "shell/files/open_folder.hpp"
#include "src/mail_links/mail_link.hpp"
#include "url/utf8.hpp"

namespace glintmere {
namespace {

constexpr std::string_view kDetachedPrefix = ".removing-";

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

// A name no share link can name and no earlier detach in this run has used.
std::string detached_name(const std::string& name) {
  static std::atomic<std::uint64_t> counter{0};
  return std::string(kDetachedPrefix) + name + "-" + std::to_string(++counter);
}

}  // namespace

std::optional<std::filesystem::path> group_container() {
  auto container = platform::app_group_container(kAppGroup);
  if (!container) return std::nullopt;
  return *container / "Shares";
}

std::optional<DetachedFolder> detach_share_folder(const std::filesystem::path& path) {
  auto parent = files::open_folder(path.parent_path());
  const std::string name = path.filename().native();
  if (!parent || !files::is_entry_name(name)) return std::nullopt;
  struct stat status {};
  if (fstatat(parent->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISLNK(status.st_mode)) {
    unlinkat(parent->get(), name.c_str(), 0);
    return std::nullopt;
  }
  if (!S_ISDIR(status.st_mode)) return std::nullopt;
  // A leftover of an earlier run may hold a name; the next number is tried then.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string hidden = detached_name(name);
    if (renameat2(parent->get(), name.c_str(), parent->get(), hidden.c_str(), RENAME_NOREPLACE) == 0)
      return DetachedFolder{std::move(*parent), std::move(hidden)};
    if (errno != EEXIST) break;
  }
  // Where the folder cannot be renamed it is removed where it is, as well as that goes.
  return DetachedFolder{std::move(*parent), name};
}

void remove_detached_folder(DetachedFolder folder) {
  auto opened = files::open_folder_at(folder.parent.get(), folder.name);
  if (!opened) return;
  empty_folder(opened->release());  // which closes it
  unlinkat(folder.parent.get(), folder.name.c_str(), AT_REMOVEDIR);
}

void remove_share_folder(const std::filesystem::path& path) {
  if (auto detached = detach_share_folder(path)) remove_detached_folder(std::move(*detached));
}

bool is_detached_name(std::string_view name) {
  if (!name.starts_with(kDetachedPrefix)) return false;
  name.remove_prefix(kDetachedPrefix.size());
  if (name.size() < 38 || !is_share_id(name.substr(0, 36)) || name[36] != '-') return false;
  for (char c : name.substr(37)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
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
    if (!url::detail::is_valid_utf8(name)) continue;
    if (is_share_id(name)) {
      remove_share_folder(container / std::string(name));
    } else if (is_detached_name(name)) {
      // Nobody looks such a folder up, so it needs no detaching of its own.
      if (auto parent = files::open_folder(container))
        remove_detached_folder(DetachedFolder{std::move(*parent), std::string(name)});
    }
  }
  closedir(dir);
}

void remove_stale_shares() {
  auto container = group_container();
  if (!container) return;
  remove_stale_shares_in(*container, std::chrono::system_clock::now());
}

}  // namespace glintmere
