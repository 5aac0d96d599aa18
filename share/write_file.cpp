#include "share/write_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace glintmere::share {

std::expected<void, platform::Error> write_file(const std::filesystem::path& file, std::string_view bytes,
                                                Existing existing) {
  auto error_for = [&](int error) {
    return platform::posix_error(
        error, "The file “" + file.filename().string() + "” could not be written: " + platform::errno_text(error) + ".");
  };
  auto failure = [&](int error) {
    if (existing == Existing::Refuse) unlink(file.c_str());
    return std::unexpected(error_for(error));
  };
  const int mode = existing == Existing::Replace ? O_TRUNC : O_EXCL;
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | mode | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(error_for(errno));
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return failure(error);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (close(fd) != 0) return failure(errno);
  return {};
}

}  // namespace glintmere::share
