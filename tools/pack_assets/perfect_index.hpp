#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace glintmere::tools {

// A seed and a power-of-two slot array such that page_key_hash(seed, key) & (slots.size() - 1)
// is a different slot for every key; each slot holds its key's index or empty_slot.
struct PerfectIndex {
  std::uint32_t seed = 0;
  std::vector<std::uint8_t> slots;
};

// Deterministic: the same keys always give the same index, so generated sources do not churn.
std::expected<PerfectIndex, std::string> build_perfect_index(std::span<const std::string> keys);

}  // namespace glintmere::tools
