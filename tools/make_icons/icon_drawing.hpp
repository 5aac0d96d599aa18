#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace glintmere::tools {

inline constexpr std::uint8_t icon_body_red = 0xE2;
inline constexpr std::uint8_t icon_body_green = 0x48;
inline constexpr std::uint8_t icon_body_blue = 0x4D;

// The mark drawn at `side` x `side` pixels and encoded as PNG: a #E2484D squircle filling the
// square, its corners curving away so the outermost pixels stay clear, and across its middle a
// white line that runs level from each side and dips to a point just below the centre.
// Each size is drawn from the outline rather than scaled from another, so small sizes stay sharp.
std::expected<std::vector<std::uint8_t>, std::string> icon_png(int side);

}  // namespace glintmere::tools
