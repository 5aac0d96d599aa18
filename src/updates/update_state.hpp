#pragma once
// The update checks' shared state, under "update state lock": whether a check is running, and the
// offered version the user last declined, which background checks then keep quiet about. Memory
// only: every run starts with neither.
#include <mutex>
#include <optional>
#include <string>

namespace glintmere::updates {

struct State {
  mutable std::mutex update_state_lock;
  std::optional<std::string> skipped_version;
  bool checking = false;
};

}  // namespace glintmere::updates
