#pragma once
// The first instance's side of the hand-over: accept, check who is calling, read one launch, queue it.
#include <chrono>

#include "shell/single_instance/second_launch.hpp"

namespace glintmere::shell::single_instance {

struct LaunchListener {
  int listen_fd = -1;                            // listening, non-blocking
  int cancel_fd = -1;                            // becomes readable when serving must end
  std::chrono::milliseconds peer_timeout{2000};  // for one connection to deliver its launch
  SecondLaunchHandler on_second_launch;
  LaunchExecutor executor;
};

enum class ConnectionOutcome {
  kQueued,          // handed to the executor and acknowledged
  kForeignPeer,     // another user: dropped without reading
  kMalformed,       // refused; nothing queued
  kIncomplete,      // closed, timed out or cancelled before a whole message arrived
  kExecutorFailed,  // the executor threw; refused
};

// Serves one accepted, non-blocking connection to its end.
ConnectionOutcome serve_launch_connection(int fd, const LaunchListener& listener);

// Accepts and serves connections one at a time until cancel_fd becomes readable or the listening
// socket fails. Never throws.
void serve_launches(const LaunchListener& listener);

}  // namespace glintmere::shell::single_instance
