#pragma once
// The first instance's side of the hand-over: accept, check who is calling, read one launch, queue it.
#include <chrono>
#include <cstddef>

#include "shell/single_instance/second_launch.hpp"

namespace glintmere::shell::single_instance {

struct LaunchListener {
  int listen_fd = -1;                            // listening, non-blocking
  int cancel_fd = -1;                            // becomes readable when serving must end
  std::chrono::milliseconds peer_timeout{2000};  // for one connection to deliver its launch
  SecondLaunchHandler on_second_launch;
  LaunchExecutor executor;
};

// Connections read side by side. One more pushes the longest-waiting one out, so that peers which
// connect and send nothing can never keep a launch from being read.
inline constexpr std::size_t kMaxOpenLaunchConnections = 64;

// Accepts connections and reads them side by side, each with its own peer_timeout, so that a peer
// that sends slowly or not at all never delays another; every whole launch is queued on the executor
// and answered. Runs until cancel_fd becomes readable or the listening socket fails. Never throws.
void serve_launches(const LaunchListener& listener);

}  // namespace glintmere::shell::single_instance
