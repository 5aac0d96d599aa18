#include "tools/pack_assets/perfect_index.hpp"

#include "src/context/asset_table.hpp"
#include "src/context/page_key_hash.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace glintmere::tools {
namespace {

// Tries per table size before the table doubles. A handful of keys in the smallest table finds a
// seed within a few tries; many keys need a sparser table, and a few thousand tries is enough to
// tell that the current size is too crowded.
constexpr std::uint32_t seeds_per_size = 1u << 12;
// Only stops a runaway on an impossible input.
constexpr std::size_t largest_table = 1u << 14;

bool try_seed(std::span<const std::string> keys, std::uint32_t seed, std::vector<std::uint8_t>& slots) {
  std::fill(slots.begin(), slots.end(), empty_slot);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::uint8_t& slot = slots[page_key_hash(seed, keys[i]) & mask];
    if (slot != empty_slot) return false;
    slot = static_cast<std::uint8_t>(i);
  }
  return true;
}

}  // namespace

std::expected<PerfectIndex, std::string> build_perfect_index(std::span<const std::string> keys) {
  if (keys.size() >= empty_slot) return std::unexpected("too many pages for a one-byte index");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].empty() || keys[i].front() != '/') return std::unexpected("page key without a leading /: " + keys[i]);
    if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i), keys[i]) !=
        keys.begin() + static_cast<std::ptrdiff_t>(i))
      return std::unexpected("page key given twice: " + keys[i]);
  }
  for (std::size_t size = std::bit_ceil(std::max<std::size_t>(keys.size(), 1)); size <= largest_table; size *= 2) {
    PerfectIndex index;
    index.slots.resize(size);
    for (std::uint32_t seed = 0; seed < seeds_per_size; ++seed) {
      if (try_seed(keys, seed, index.slots)) {
        index.seed = seed;
        return index;
      }
    }
  }
  return std::unexpected("no collision-free seed found");
}

}  // namespace glintmere::tools
