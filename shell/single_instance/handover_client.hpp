#pragma once
// A second launch's side of the hand-over: send the frame, wait for the one-byte answer.
#include <string>
#include <string_view>

#include "shell/single_instance/socket_io.hpp"

namespace glintmere::shell::single_instance {

enum class HandoverStatus {
  kAcknowledged,
  kRefused,  // the running instance answered that it will not take the launch
  kClosed,   // the connection ended without an answer (the running instance may be quitting)
  kTimedOut,
  kFailed,
};

struct HandoverResult {
  HandoverStatus status;
  std::string detail;  // for kRefused, kTimedOut and kFailed
};

// `fd` is a connected, non-blocking socket. The listener must run as our own user: arguments can carry
// private links and are never handed to anyone else.
HandoverResult hand_over_launch(int fd, std::string_view frame, Deadline deadline);

}  // namespace glintmere::shell::single_instance
