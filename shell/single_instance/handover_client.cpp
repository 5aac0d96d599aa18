#include "shell/single_instance/handover_client.hpp"

#include <unistd.h>

#include "shell/single_instance/launch_message.hpp"

namespace glintmere::shell::single_instance {

HandoverResult hand_over_launch(int fd, std::string_view frame, Deadline deadline) {
  auto listener_uid = peer_uid(fd);
  if (!listener_uid) return {HandoverStatus::kFailed, listener_uid.error()};
  if (*listener_uid != ::getuid()) {
    return {HandoverStatus::kFailed, "the socket's listener runs as uid " + std::to_string(*listener_uid) +
                                         ", not as us (uid " + std::to_string(::getuid()) + ")"};
  }

  IoStatus sent = write_all(fd, frame, deadline);
  if (sent == IoStatus::kTimedOut) return {HandoverStatus::kTimedOut, "sending the launch took too long"};
  if (sent == IoStatus::kFailed) return {HandoverStatus::kFailed, "sending the launch failed"};
  // When the send saw the connection closed, an answer the listener wrote before closing may still
  // be waiting to be read, so the answer is read in every remaining case.

  char answer = 0;
  IoStatus got = read_exact(fd, std::span<char>(&answer, 1), deadline);
  switch (got) {
    case IoStatus::kDone:
      if (answer == kLaunchAccepted) return {HandoverStatus::kAcknowledged, {}};
      if (answer == kLaunchRefused)
        return {HandoverStatus::kRefused, "the running instance refused the launch"};
      return {HandoverStatus::kFailed, "the running instance gave an unknown answer"};
    case IoStatus::kClosed:
      return {HandoverStatus::kClosed, {}};
    case IoStatus::kTimedOut:
      return {HandoverStatus::kTimedOut, "the running instance did not answer in time"};
    case IoStatus::kCancelled:
    case IoStatus::kFailed:
      break;
  }
  return {HandoverStatus::kFailed, "reading the running instance's answer failed"};
}

}  // namespace glintmere::shell::single_instance
