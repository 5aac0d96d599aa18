#include "platform/file_copy.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Moves the source's bytes with `move` (given a count, it moves up to that many and answers how many,
// 0 at the end, or -1 with errno set) until the end of the source or one byte past `max_bytes`, the
// byte that tells a source over the limit from one that ends at it. False with errno set when a call
// fails; `copied` holds what was moved.
template <typename Move>
bool copy_until_end(Move move, std::uint64_t max_bytes, std::uint64_t& copied) {
  while (copied <= max_bytes) {
    const ssize_t moved = move(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, max_bytes - copied) + 1));
    if (moved < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (moved == 0) return true;
    copied += static_cast<std::uint64_t>(moved);
  }
  return true;
}

std::uint64_t size_of(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

Error copy_error(const std::filesystem::path& source, int error) {
  return posix_error(error, "The file “" + source.filename().string() + "” could not be copied: " + errno_text(error) + ".");
}

}  // namespace

std::expected<CopiedFile, Error> copy_regular_file(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination, std::uint64_t max_bytes) {
  // Not blocking: a pipe put in the file's place can not hold the copy.
  Fd from(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (from.get() < 0) return std::unexpected(copy_error(source, errno));
  struct stat status {};
  if (fstat(from.get(), &status) != 0) return std::unexpected(copy_error(source, errno));
  if (!S_ISREG(status.st_mode)) return std::unexpected(copy_error(source, S_ISDIR(status.st_mode) ? EISDIR : EINVAL));

  Fd to(open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (to.get() < 0) return std::unexpected(copy_error(source, errno));

  std::uint64_t copied = 0;
  // A reflink takes the whole file as it is at that instant; its size is the copy's.
  bool done = ioctl(to.get(), FICLONE, from.get()) == 0;
  if (done) {
    copied = size_of(to.get());
  } else {
    done = copy_until_end(
        [&](std::size_t count) { return copy_file_range(from.get(), nullptr, to.get(), nullptr, count, 0); },
        max_bytes, copied);
    // Before any byte has moved, a file system or kernel without copy_file_range for this pair falls
    // back to sendfile, which also copies inside the kernel.
    if (!done && copied == 0 && is_unsupported(errno))
      done = copy_until_end([&](std::size_t count) { return sendfile(to.get(), from.get(), nullptr, count); },
                            max_bytes, copied);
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
  if (copied > max_bytes) {
    unlink(destination.c_str());
    return CopiedFile{false, std::max(copied, size_of(from.get()))};
  }
  return CopiedFile{true, copied};
}

}  // namespace glintmere::platform
