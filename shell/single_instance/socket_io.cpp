#include "shell/single_instance/socket_io.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "shell/single_instance/errno_text.hpp"

namespace glintmere::shell::single_instance {
namespace {

// Milliseconds to the deadline, rounded up so a wait never ends just short of it.
int poll_timeout(Deadline deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

IoStatus wait_for(int fd, short events, Deadline deadline, int cancel_fd) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {cancel_fd, POLLIN, 0}};
    int timeout = poll_timeout(deadline);
    int ready = ::poll(fds, cancel_fd >= 0 ? 2 : 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return IoStatus::kFailed;
    }
    if (cancel_fd >= 0 && fds[1].revents != 0) return IoStatus::kCancelled;
    // Errors and hang-ups are left for the following read or write to report.
    if (fds[0].revents != 0) return IoStatus::kDone;
    if (timeout == 0 || std::chrono::steady_clock::now() >= deadline) return IoStatus::kTimedOut;
  }
}

}  // namespace

IoStatus wait_readable(int fd, Deadline deadline, int cancel_fd) {
  return wait_for(fd, POLLIN, deadline, cancel_fd);
}

IoStatus read_exact(int fd, std::span<char> out, Deadline deadline, int cancel_fd) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::recv(fd, out.data() + done, out.size() - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return IoStatus::kClosed;
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) return IoStatus::kClosed;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::kFailed;
    IoStatus waited = wait_for(fd, POLLIN, deadline, cancel_fd);
    if (waited != IoStatus::kDone) return waited;
  }
  return IoStatus::kDone;
}

IoStatus write_all(int fd, std::span<const char> data, Deadline deadline, int cancel_fd) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t sent = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (sent >= 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET) return IoStatus::kClosed;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::kFailed;
    IoStatus waited = wait_for(fd, POLLOUT, deadline, cancel_fd);
    if (waited != IoStatus::kDone) return waited;
  }
  return IoStatus::kDone;
}

std::expected<uid_t, std::string> peer_uid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return std::unexpected("cannot read the peer's credentials: " + errno_text(errno));
  }
  if (size != sizeof credentials) return std::unexpected("the peer's credentials are incomplete");
  return credentials.uid;
}

}  // namespace glintmere::shell::single_instance
