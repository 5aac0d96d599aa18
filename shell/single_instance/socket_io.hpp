#pragma once
// Bounded reads and writes on a non-blocking socket, each giving up at a deadline or when a cancel
// descriptor becomes readable, and the peer's user id.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <span>
#include <string>

namespace glintmere::shell::single_instance {

using Deadline = std::chrono::steady_clock::time_point;

enum class IoStatus {
  kDone,
  kClosed,  // the peer closed (or reset) the connection first
  kTimedOut,
  kCancelled,  // the cancel descriptor became readable
  kFailed,
};

// Fills all of `out`. cancel_fd < 0 means none.
IoStatus read_exact(int fd, std::span<char> out, Deadline deadline, int cancel_fd = -1);

// Sends all of `data` without raising SIGPIPE.
IoStatus write_all(int fd, std::span<const char> data, Deadline deadline, int cancel_fd = -1);

// Waits until `fd` is readable, the deadline passes or cancel_fd becomes readable.
IoStatus wait_readable(int fd, Deadline deadline, int cancel_fd = -1);

// The user id the peer had when the connection was made (SO_PEERCRED).
std::expected<uid_t, std::string> peer_uid(int fd);

}  // namespace glintmere::shell::single_instance
