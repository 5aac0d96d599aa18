#include "shell/single_instance/launch_listener.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "shell/single_instance/launch_message.hpp"
#include "shell/single_instance/socket_io.hpp"
#include "shell/single_instance/unique_fd.hpp"

namespace glintmere::shell::single_instance {
namespace {

void answer(int fd, char reply, Deadline deadline, int cancel_fd) {
  // Best effort: a peer that has gone needs no answer.
  write_all(fd, std::span<const char>(&reply, 1), deadline, cancel_fd);
}

// After accept() failed for want of descriptors or memory the pending connection is still queued,
// so polling again at once would spin; wait a little (or until cancelled) instead.
bool pause_unless_cancelled(int cancel_fd) {
  pollfd fd{cancel_fd, POLLIN, 0};
  int ready = ::poll(&fd, 1, 100);
  return ready == 0 || (ready < 0 && errno == EINTR);
}

}  // namespace

ConnectionOutcome serve_launch_connection(int fd, const LaunchListener& listener) {
  // Credentials first: a connection from anyone else is closed before a byte of it is read.
  auto uid = peer_uid(fd);
  if (!uid || *uid != ::getuid()) return ConnectionOutcome::kForeignPeer;

  Deadline deadline = std::chrono::steady_clock::now() + listener.peer_timeout;
  std::array<char, kLaunchHeaderBytes> header{};
  if (read_exact(fd, header, deadline, listener.cancel_fd) != IoStatus::kDone)
    return ConnectionOutcome::kIncomplete;
  auto body_size = decode_launch_header(header);
  if (!body_size) {
    answer(fd, kLaunchRefused, deadline, listener.cancel_fd);
    return ConnectionOutcome::kMalformed;
  }

  std::string body(*body_size, '\0');
  if (read_exact(fd, body, deadline, listener.cancel_fd) != IoStatus::kDone)
    return ConnectionOutcome::kIncomplete;
  auto message = decode_launch_body(body);
  if (!message) {
    answer(fd, kLaunchRefused, deadline, listener.cancel_fd);
    return ConnectionOutcome::kMalformed;
  }

  try {
    listener.executor([handler = listener.on_second_launch, launch = std::move(*message)]() mutable {
      handler(std::move(launch.arguments), std::move(launch.working_folder));
    });
  } catch (...) {
    answer(fd, kLaunchRefused, deadline, listener.cancel_fd);
    return ConnectionOutcome::kExecutorFailed;
  }
  answer(fd, kLaunchAccepted, deadline, listener.cancel_fd);
  return ConnectionOutcome::kQueued;
}

void serve_launches(const LaunchListener& listener) {
  for (;;) {
    pollfd fds[2] = {{listener.listen_fd, POLLIN, 0}, {listener.cancel_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR || errno == ENOMEM) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;

    UniqueFd connection(::accept4(listener.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        if (!pause_unless_cancelled(listener.cancel_fd)) return;
      }
      // EAGAIN (another accept took it), ECONNABORTED, EINTR and the network errors accept(2) says
      // to treat like EAGAIN: nothing to serve, keep listening.
      continue;
    }
    serve_launch_connection(connection.get(), listener);
  }
}

}  // namespace glintmere::shell::single_instance
