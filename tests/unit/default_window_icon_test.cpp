#include "src/context/default_window_icon.hpp"
#include "tools/png_rgba/png_rgba.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace glintmere {
namespace {

const std::filesystem::path committed_icons = GLINTMERE_TEST_ICONS_DIR;

TEST(DefaultWindowIcon, IsTheBundles32x32IconAsStraightRgba) {
  static_assert(sizeof(default_window_icon_rgba) == 4096);
  const auto png = tools::read_png_rgba(committed_icons / "32x32.png");
  ASSERT_TRUE(png.has_value()) << png.error();
  ASSERT_EQ(png->width, 32);
  ASSERT_EQ(png->height, 32);
  EXPECT_TRUE(std::vector<std::uint8_t>(default_window_icon_rgba.begin(), default_window_icon_rgba.end()) == png->rgba);
}

TEST(DefaultWindowIcon, RowsRunTopToBottomWithStraightAlpha) {
  using Pixel = std::vector<std::uint8_t>;
  const auto at = [](int x, int y) {
    const std::uint8_t* p = default_window_icon_rgba.data() + (y * 32 + x) * 4;
    return Pixel(p, p + 4);
  };
  const Pixel body{0xE2, 0x48, 0x4D, 255};
  const Pixel white{255, 255, 255, 255};
  EXPECT_EQ(at(0, 0)[3], 0);  // clear corner
  // The dip is white below the middle and body above it; upside down it would be the other way.
  EXPECT_EQ(at(16, 6), body);
  EXPECT_EQ(at(16, 12), body);
  EXPECT_EQ(at(16, 18), white);
  EXPECT_EQ(at(16, 25), body);

  // Straight alpha: a half-covered edge pixel keeps the body's colour, where premultiplied it
  // would be darker by its alpha. (Below alpha 64 the 8-bit round trip through premultiplied
  // drawing may move a channel by more than a step or two.)
  int edge_pixels = 0;
  for (int x = 0; x < 32; ++x) {
    const Pixel p = at(x, 0);
    if (p[3] >= 64 && p[3] < 224) {
      ++edge_pixels;
      EXPECT_NEAR(p[0], 0xE2, 2) << x;
      EXPECT_NEAR(p[1], 0x48, 2) << x;
      EXPECT_NEAR(p[2], 0x4D, 2) << x;
    }
  }
  EXPECT_GT(edge_pixels, 0);
}

}  // namespace
}  // namespace glintmere
