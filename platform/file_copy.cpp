#include "platform/file_copy.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace glintmere::platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a write error the kernel reports only at close is seen.
  int release_and_close() {
    const int status = close(fd_);
    fd_ = -1;
    return status;
  }

 private:
  int fd_;
};

// The largest count one call is asked to move; the kernel moves at most about 2 GiB per call anyway.
constexpr std::size_t kChunk = std::size_t{1} << 30;

bool is_unsupported(int error) { return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL; }

// copy_file_range to the end of the source; false with errno set when it fails, with `copied` holding
// what was moved.
bool copy_by_range(int from, int to, off_t& copied) {
  for (;;) {
    const ssize_t moved = copy_file_range(from, nullptr, to, nullptr, kChunk, 0);
    if (moved < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (moved == 0) return true;
    copied += moved;
  }
}

bool copy_by_sendfile(int from, int to) {
  for (;;) {
    const ssize_t moved = sendfile(to, from, nullptr, kChunk);
    if (moved < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (moved == 0) return true;
  }
}

Error copy_error(const std::filesystem::path& source, int error) {
  return posix_error(error, "The file “" + source.filename().string() + "” could not be copied: " + errno_text(error) + ".");
}

}  // namespace

std::expected<void, Error> copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
  // Not blocking: a pipe put in the file's place can not hold the copy.
  Fd from(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (from.get() < 0) return std::unexpected(copy_error(source, errno));
  struct stat status {};
  if (fstat(from.get(), &status) != 0) return std::unexpected(copy_error(source, errno));
  if (!S_ISREG(status.st_mode)) return std::unexpected(copy_error(source, S_ISDIR(status.st_mode) ? EISDIR : EINVAL));

  Fd to(open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (to.get() < 0) return std::unexpected(copy_error(source, errno));

  bool done = ioctl(to.get(), FICLONE, from.get()) == 0;
  if (!done) {
    off_t copied = 0;
    done = copy_by_range(from.get(), to.get(), copied);
    // Before any byte has moved, a file system or kernel without copy_file_range for this pair falls
    // back to sendfile, which also copies inside the kernel.
    if (!done && copied == 0 && is_unsupported(errno)) done = copy_by_sendfile(from.get(), to.get());
  }
  const int error = done ? 0 : errno;
  if (to.release_and_close() != 0 && done) {
    const int close_error = errno;
    unlink(destination.c_str());
    return std::unexpected(copy_error(source, close_error));
  }
  if (!done) {
    unlink(destination.c_str());
    return std::unexpected(copy_error(source, error));
  }
  return {};
}

}  // namespace glintmere::platform
