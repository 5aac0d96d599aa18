#pragma once
// Mail requests waiting for the page, under their one lock.
#include <cstdint>
#include <mutex>

namespace glintmere {

struct Waiting {
  std::mutex lock;
  std::uint64_t next_file = 0;
};

}  // namespace glintmere
