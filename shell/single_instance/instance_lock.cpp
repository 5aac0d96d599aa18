#include "shell/single_instance/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "shell/single_instance/errno_text.hpp"

namespace glintmere::shell::single_instance {

std::expected<std::optional<UniqueFd>, std::string> try_lock_instance(
    const std::filesystem::path& lock_path) {
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd)
    return std::unexpected("cannot open the lock file " + lock_path.string() + ": " + errno_text(errno));

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return std::unexpected("cannot inspect the lock file " + lock_path.string() + ": " + errno_text(errno));
  }
  if (!S_ISREG(st.st_mode))
    return std::unexpected("refusing the lock file " + lock_path.string() + ": not a file");

  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<UniqueFd>{};
    if (errno != EINTR) {
      return std::unexpected("cannot lock " + lock_path.string() + ": " + errno_text(errno));
    }
  }
  return std::optional<UniqueFd>{std::move(fd)};
}

}  // namespace glintmere::shell::single_instance
