#include "shell/files/open_folder.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string>

namespace glintmere::files {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::expected<UniqueFd, int> opened(int fd) {
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

}  // namespace

bool is_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::expected<UniqueFd, int> open_folder(const std::filesystem::path& path) {
  return opened(open(path.c_str(), kFolderFlags));
}

std::expected<UniqueFd, int> open_folder_at(int parent_fd, std::string_view name) {
  if (!is_entry_name(name)) return std::unexpected(EINVAL);
  return opened(openat(parent_fd, std::string(name).c_str(), kFolderFlags));
}

}  // namespace glintmere::files
