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

// The colours of one colourway: the body of the solid look, the line across it, and the ink that the
// clear look draws its rim and line in (it has no body to speak of).
struct Colourway {
  const char* name;
  std::uint32_t body;  // 0xRRGGBB
  std::uint32_t mark;
  std::uint32_t ink;
};

// Solid: the mark as above in the colourway's colours. Frosted: a translucent body that lightens
// towards the top, with a bright rim, and the line opaque. Clear: a faint tint inside a rim of ink,
// the line in ink.
enum class Treatment { Solid, Frosted, Clear };

struct Look {
  Colourway colourway;
  Treatment treatment;
  const char* treatment_name;
};

// The fifteen looks, colourway by colourway, treatments within each, as the program lists them.
// The first is the bundle icon itself.
const std::vector<Look>& looks();

// "<colourway>-<treatment>".
std::string look_name(const Look& look);

// One look drawn at `side` x `side` pixels, encoded as PNG.
std::expected<std::vector<std::uint8_t>, std::string> look_png(const Look& look, int side);

}  // namespace glintmere::tools
