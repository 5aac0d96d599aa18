#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace glintmere::tools {

// One image of a Windows icon file, stored as a whole PNG (allowed since Windows Vista).
struct IcoEntry {
  int side;  // 1 to 256
  std::vector<std::uint8_t> png;
};

// The icon file: the ICONDIR header, one ICONDIRENTRY per image, then the images, all little-endian.
std::expected<std::vector<std::uint8_t>, std::string> ico_container(std::span<const IcoEntry> entries);

}  // namespace glintmere::tools
