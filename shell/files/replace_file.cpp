#include "shell/files/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace glintmere::files {
namespace {

std::string errno_text(int error) { return std::system_category().message(error); }

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

// The file a chain of symbolic links at `path` ends at (a relative link read from its own folder);
// `path` itself when it is no link or cannot be looked at, which the write then reports.
std::expected<std::filesystem::path, int> link_target(std::filesystem::path path) {
  for (int followed = 0;; ++followed) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    if (followed == kMaxLinks) return std::unexpected(ELOOP);
    std::error_code error;
    std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) return std::unexpected(error.value());
    path = next.is_absolute() ? std::move(next) : path.parent_path() / next;
  }
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

// Writes, keeps the old file's permission bits and flushes; the errno of the first failure.
std::expected<void, int> fill(int fd, const std::filesystem::path& path, std::string_view bytes,
                              Durability durability) {
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
    return std::unexpected(errno);
  if (auto wrote = write_all(fd, bytes); !wrote) return wrote;
  if (durability == Durability::Flushed && ::fsync(fd) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& named, std::string_view bytes,
                                              mode_t mode, Durability durability, Links links) {
  std::filesystem::path path = named;
  if (links == Links::follow) {
    auto target = link_target(named);
    if (!target) return std::unexpected("cannot write " + named.string() + ": " + errno_text(target.error()));
    path = std::move(*target);
  }
  const std::filesystem::path temporary = path.string() + ".tmp";
  // Made anew: whatever a killed writer left under the name (even a link elsewhere) is not written through.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
    return std::unexpected("cannot write " + path.string() + ": " + errno_text(errno));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected("cannot write " + path.string() + ": " + errno_text(errno));
  auto filled = fill(fd, path, bytes, durability);
  if (::close(fd) != 0 && filled && errno != EINTR) filled = std::unexpected(errno);
  if (!filled) {
    ::unlink(temporary.c_str());
    return std::unexpected("cannot write " + path.string() + ": " + errno_text(filled.error()));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected("cannot replace " + path.string() + ": " + errno_text(error));
  }
  if (durability == Durability::Flushed) {
    // The new name is in the folder's entries; without this a power loss may bring the old file back.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return {};
}

}  // namespace glintmere::files
