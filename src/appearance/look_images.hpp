#pragma once
// The fifteen icon looks compiled into the program, as PNG data (512 x 512, 8-bit RGBA), in table
// order: each icon with its styles "solid", "frosted", "clear". Beside each, the sizes a window icon
// is handed to the window manager in, scaled when the program was built.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace glintmere {

struct LookImage {
  std::string_view name;  // the look name, "<icon>-<style>"
  std::span<const std::uint8_t> png;
  std::span<const std::span<const std::uint8_t>> window_sizes;  // PNGs, square, largest first
};

extern const std::array<LookImage, 15> look_images;

}  // namespace glintmere
