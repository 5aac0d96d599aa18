#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace glintmere {

inline constexpr std::size_t window_icon_side = 32;

// The bundle's 32x32 icon, decoded when the program was built: 8-bit red, green, blue and alpha
// per pixel, alpha not premultiplied, rows top to bottom. Static data, valid for the program's life.
extern const std::array<std::uint8_t, window_icon_side * window_icon_side * 4> default_window_icon_rgba;

}  // namespace glintmere
