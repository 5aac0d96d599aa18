#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace glintmere::tools {

// One element of an Apple icon family: its four-character type ("ic07" is 128x128 PNG, …) and data.
struct IcnsEntry {
  std::array<char, 4> type;
  std::vector<std::uint8_t> data;
};

// The icon family file: "icns", the file length, then each element as type, length and data, with
// every length big-endian and counting its own 8-byte header.
std::vector<std::uint8_t> icns_container(std::span<const IcnsEntry> entries);

}  // namespace glintmere::tools
