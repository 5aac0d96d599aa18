#include "shell/single_instance/launch_listener.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/single_instance/launch_message.hpp"
#include "shell/single_instance/socket_io.hpp"
#include "shell/single_instance/unique_fd.hpp"

namespace glintmere::shell::single_instance {
namespace {

using Clock = std::chrono::steady_clock;

// One accepted connection while its launch arrives.
struct OpenConnection {
  UniqueFd fd;
  Deadline deadline;
  std::string received;  // the header, then the body after it
  std::size_t wanted = kLaunchHeaderBytes;
  bool have_header = false;
};

void answer(int fd, char reply) {
  // Nothing else is ever written, so the one byte fits; a peer that has gone needs no answer.
  [[maybe_unused]] ssize_t sent = ::send(fd, &reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Queues a whole launch and answers it.
void hand_over(const OpenConnection& connection, const LaunchListener& listener) {
  auto message = decode_launch_body(std::string_view(connection.received).substr(kLaunchHeaderBytes));
  if (!message) {
    answer(connection.fd.get(), kLaunchRefused);
    return;
  }
  try {
    listener.executor([handler = listener.on_second_launch, launch = std::move(*message)]() mutable {
      handler(std::move(launch.arguments), std::move(launch.working_folder));
    });
  } catch (...) {
    answer(connection.fd.get(), kLaunchRefused);
    return;
  }
  answer(connection.fd.get(), kLaunchAccepted);
}

// Reads what has arrived without waiting. True once the connection is finished with: answered,
// refused, closed by the peer or failed.
bool advance(OpenConnection& connection, const LaunchListener& listener) {
  for (;;) {
    if (connection.received.size() == connection.wanted) {
      if (connection.have_header) {
        hand_over(connection, listener);
        return true;
      }
      auto body_size = decode_launch_header(std::span<const char, kLaunchHeaderBytes>(
          connection.received.data(), kLaunchHeaderBytes));
      if (!body_size) {
        answer(connection.fd.get(), kLaunchRefused);
        return true;
      }
      connection.have_header = true;
      connection.wanted += *body_size;
      continue;
    }
    // Grown as bytes arrive, never to the size a header announces before they do.
    char buffer[64 * 1024];
    const std::size_t room = std::min(sizeof buffer, connection.wanted - connection.received.size());
    const ssize_t got = ::recv(connection.fd.get(), buffer, room, 0);
    if (got > 0) {
      connection.received.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }
}

// After accept() failed for want of descriptors or memory the pending connection is still queued,
// so polling again at once would spin; wait a little (or until cancelled) instead.
bool pause_unless_cancelled(int cancel_fd) {
  pollfd fd{cancel_fd, POLLIN, 0};
  int ready = ::poll(&fd, 1, 100);
  return ready == 0 || (ready < 0 && errno == EINTR);
}

// Milliseconds until the nearest deadline, rounded up; -1 (no limit) with nothing open.
int poll_timeout(const std::deque<OpenConnection>& open) {
  if (open.empty()) return -1;
  Deadline nearest = open.front().deadline;
  for (const OpenConnection& connection : open) nearest = std::min(nearest, connection.deadline);
  auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

// Takes every connection waiting in the backlog. False when serving must end.
bool accept_waiting(std::deque<OpenConnection>& open, const LaunchListener& listener) {
  for (;;) {
    UniqueFd fd(::accept4(listener.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        return pause_unless_cancelled(listener.cancel_fd);
      // EAGAIN (the backlog is empty), ECONNABORTED, EINTR and the network errors accept(2) says to
      // treat like EAGAIN: nothing more to take now.
      return true;
    }
    // Credentials first: a connection from anyone else is closed before a byte of it is read.
    auto uid = peer_uid(fd.get());
    if (!uid || *uid != ::getuid()) continue;
    if (open.size() == kMaxOpenLaunchConnections) open.pop_front();
    OpenConnection& added = open.emplace_back();
    added.fd = std::move(fd);
    added.deadline = Clock::now() + listener.peer_timeout;
    // A launch is usually whole by the time it is accepted.
    if (advance(open.back(), listener)) open.pop_back();
  }
}

}  // namespace

void serve_launches(const LaunchListener& listener) {
  std::deque<OpenConnection> open;  // oldest first
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign({{listener.listen_fd, POLLIN, 0}, {listener.cancel_fd, POLLIN, 0}});
    for (const OpenConnection& connection : open) fds.push_back({connection.fd.get(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), poll_timeout(open)) < 0) {
      if (errno == EINTR || errno == ENOMEM) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;

    // The descriptors polled are those of `open` as it was, in order; finished ones are dropped after.
    std::vector<bool> finished(open.size(), false);
    const Deadline now = Clock::now();
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (fds[i + 2].revents != 0) finished[i] = advance(open[i], listener);
      // A connection that has not delivered its launch in time is closed unanswered.
      if (!finished[i] && open[i].deadline <= now) finished[i] = true;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (finished[i]) continue;
      if (kept != i) open[kept] = std::move(open[i]);
      ++kept;
    }
    open.resize(kept);

    if ((fds[0].revents & POLLIN) != 0 && !accept_waiting(open, listener)) return;
  }
}

}  // namespace glintmere::shell::single_instance
