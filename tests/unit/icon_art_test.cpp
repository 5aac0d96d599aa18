#include "tools/common/file_bytes.hpp"
#include "tools/make_icons/icon_drawing.hpp"
#include "tools/make_icons/icon_set.hpp"
#include "tools/png_rgba/png_rgba.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace glintmere::tools {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path committed_icons = GLINTMERE_TEST_ICONS_DIR;

struct Rgba {
  std::uint8_t r, g, b, a;
};

Rgba pixel(const RgbaImage& image, int x, int y) {
  const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

// Checks what a person sees in the icon at any size.
void expect_the_mark(const RgbaImage& image, int side, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(image.width, side);
  ASSERT_EQ(image.height, side);
  ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(side * side * 4));

  // The curved corners leave the square's outermost corner pixels clear.
  for (const auto& [x, y] : {std::pair{0, 0}, {side - 1, 0}, {0, side - 1}, {side - 1, side - 1}})
    EXPECT_LE(pixel(image, x, y).a, 8) << "corner " << x << "," << y;

  // The body is #E2484D and opaque, above, below and beside the mark.
  const int at_s[][2] = {{side / 2, side / 5}, {side / 2, side * 17 / 20}, {side / 10, side / 2}, {side * 9 / 10, side / 2}};
  for (const auto& p : at_s) {
    const Rgba c = pixel(image, p[0], p[1]);
    EXPECT_TRUE(c.r == 0xE2 && c.g == 0x48 && c.b == 0x4D && c.a == 255)
        << "body at " << p[0] << "," << p[1] << " is " << +c.r << "," << +c.g << "," << +c.b << "," << +c.a;
  }

  // The mark is white; at the smallest sizes a pixel of it may be a shade short of full white.
  const auto whitish = [](Rgba c) { return c.r >= 240 && c.g >= 240 && c.b >= 240 && c.a == 255; };
  // The dip: white in the centre column just below the middle.
  int white_below_middle = 0;
  for (int y = side / 2; y < side / 2 + side * 3 / 20; ++y)
    for (const int x : {side / 2 - 1, side / 2}) white_below_middle += whitish(pixel(image, x, y)) ? 1 : 0;
  EXPECT_GT(white_below_middle, 0);
  // The level strokes: white left and right of the dip, above the middle.
  int white_level = 0;
  for (int y = side / 3; y < side / 2; ++y)
    white_level += whitish(pixel(image, side / 4, y)) && whitish(pixel(image, side * 3 / 4, y)) ? 1 : 0;
  EXPECT_GT(white_level, 0);
  // And only there: the middle of the centre column, where the dip has not yet begun, is body.
  const Rgba above_dip = pixel(image, side / 2, side * 2 / 5);
  EXPECT_FALSE(whitish(above_dip));
}

class IconSet : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glintmere-icons-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    const auto written = write_icon_set(folder_);
    ASSERT_TRUE(written.has_value()) << written.error();
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  Bytes file(const std::string& name) const {
    auto bytes = read_file_bytes(folder_ / name);
    EXPECT_TRUE(bytes.has_value()) << name;
    return bytes.value_or(Bytes{});
  }

  fs::path folder_;
};

const std::pair<const char*, int> bundle_pngs[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};

TEST_F(IconSet, ThePngsShowTheMarkAtTheirSizes) {
  for (const auto& [name, side] : bundle_pngs) {
    const auto image = read_png_rgba(folder_ / name);
    ASSERT_TRUE(image.has_value()) << image.error();
    expect_the_mark(*image, side, name);
  }
}

TEST_F(IconSet, TheCommittedIconsAreWhatTheGeneratorDrawsNow) {
  for (const auto& [name, side] : bundle_pngs) {
    const auto drawn = read_png_rgba(folder_ / name);
    const auto committed = read_png_rgba(committed_icons / name);
    ASSERT_TRUE(drawn.has_value() && committed.has_value()) << name;
    EXPECT_EQ(committed->width, drawn->width) << name;
    EXPECT_TRUE(committed->rgba == drawn->rgba) << name << " differs: run `ninja make_icons`";
  }
  for (const char* name : {"icon.icns", "icon.ico"}) {
    const auto committed = read_file_bytes(committed_icons / name);
    ASSERT_TRUE(committed.has_value()) << name;
    EXPECT_TRUE(*committed == file(name)) << name << " differs: run `ninja make_icons`";
  }
}

TEST_F(IconSet, TheCommittedLooksAreWhatTheGeneratorDrawsNow) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder_ / "looks")) {
    const std::string name = entry.path().filename().string();
    const auto drawn = read_png_rgba(entry.path());
    const auto committed = read_png_rgba(committed_icons / "looks" / name);
    ASSERT_TRUE(drawn.has_value() && committed.has_value()) << name;
    EXPECT_TRUE(committed->rgba == drawn->rgba) << name << " differs: run `ninja make_icons`";
    ++count;
  }
  EXPECT_EQ(count, 15);
}

// What sets the looks apart at a glance: the solid body is opaque, the frosted one lets some of
// what lies behind through, the clear one almost all of it inside an opaque rim; the line across is
// opaque in all three. The solid "glintmere" look is the bundle icon itself.
TEST_F(IconSet, TheLooksShowTheMarkInTheirTreatment) {
  std::set<std::string> names;
  std::map<std::string, Bytes> body_colours;
  for (const Look& look : looks()) {
    const std::string name = look_name(look);
    SCOPED_TRACE(name);
    names.insert(name);
    const auto image = read_png_rgba(folder_ / "looks" / (name + ".png"));
    ASSERT_TRUE(image.has_value()) << image.error();
    ASSERT_EQ(image->width, look_side);
    ASSERT_EQ(image->height, look_side);
    const int side = look_side;
    EXPECT_LE(pixel(*image, 0, 0).a, 8);                         // the curved corner
    const Rgba body = pixel(*image, side / 2, side / 5);          // above the line
    const Rgba rim = pixel(*image, side / 2, 2);                  // at the top edge
    const Rgba line = pixel(*image, side / 4, side * 2 / 5);      // on the left level stroke
    EXPECT_EQ(line.a, 255);
    switch (look.treatment) {
      case Treatment::Solid: EXPECT_EQ(body.a, 255); break;
      case Treatment::Frosted: EXPECT_TRUE(body.a > 150 && body.a < 250) << +body.a; break;
      case Treatment::Clear:
        EXPECT_LT(body.a, 110) << +body.a;
        EXPECT_EQ(rim.a, 255);
        break;
    }
    body_colours[name] = {body.r, body.g, body.b, body.a, line.r, line.g, line.b};
  }
  EXPECT_EQ(names.size(), 15u);
  const auto drawn = read_png_rgba(folder_ / "looks" / "glintmere-solid.png");
  ASSERT_TRUE(drawn.has_value());
  expect_the_mark(*drawn, look_side, "glintmere-solid");
  // No two looks share their body and line colours.
  std::set<Bytes> distinct;
  for (const auto& [name, colours] : body_colours) distinct.insert(colours);
  EXPECT_EQ(distinct.size(), 15u);
}

std::uint32_t big_endian_32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::uint32_t little_endian_32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at + 3]} << 24 | std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 1]} << 8 | b[at];
}
std::uint16_t little_endian_16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at + 1] << 8 | b[at]);
}

TEST_F(IconSet, TheIcnsIsAnIconFamilyOfPngElements) {
  const Bytes icns = file("icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  EXPECT_EQ(big_endian_32(icns, 4), icns.size());

  // Apple's PNG element types and the pixel size each must hold.
  const std::map<std::string, int> sides{{"icp4", 16}, {"icp5", 32},  {"icp6", 64},  {"ic07", 128},
                                         {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}, {"ic11", 32},
                                         {"ic12", 64},  {"ic13", 256}, {"ic14", 512}};
  std::set<std::string> seen;
  for (std::size_t at = 8; at < icns.size();) {
    ASSERT_LE(at + 8, icns.size());
    const std::string type(icns.begin() + static_cast<std::ptrdiff_t>(at), icns.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const std::uint32_t length = big_endian_32(icns, at + 4);
    ASSERT_GE(length, 8u) << type;
    ASSERT_LE(at + length, icns.size()) << type;
    ASSERT_TRUE(sides.contains(type)) << type;
    EXPECT_TRUE(seen.insert(type).second) << type << " twice";
    const auto image = decode_png_rgba(std::span(icns).subspan(at + 8, length - 8));
    ASSERT_TRUE(image.has_value()) << type << ": " << image.error();
    expect_the_mark(*image, sides.at(type), type);
    at += length;
  }
  for (const char* needed : {"ic07", "ic08", "ic09"}) EXPECT_TRUE(seen.contains(needed)) << needed;
}

TEST_F(IconSet, TheIcoHoldsPngImagesOf16To256) {
  const Bytes ico = file("icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(little_endian_16(ico, 0), 0);  // reserved
  EXPECT_EQ(little_endian_16(ico, 2), 1);  // icon, not cursor
  const std::size_t count = little_endian_16(ico, 4);
  ASSERT_LE(6 + 16 * count, ico.size());

  std::set<int> sides;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    const int width = ico[entry] == 0 ? 256 : ico[entry];
    const int height = ico[entry + 1] == 0 ? 256 : ico[entry + 1];
    EXPECT_EQ(width, height);
    EXPECT_EQ(little_endian_16(ico, entry + 4), 1);   // planes
    EXPECT_EQ(little_endian_16(ico, entry + 6), 32);  // bits per pixel
    const std::uint32_t size = little_endian_32(ico, entry + 8);
    const std::uint32_t offset = little_endian_32(ico, entry + 12);
    ASSERT_LE(std::size_t{offset} + size, ico.size());
    const auto image = decode_png_rgba(std::span(ico).subspan(offset, size));
    ASSERT_TRUE(image.has_value()) << width << ": " << image.error();
    expect_the_mark(*image, width, "ico " + std::to_string(width));
    sides.insert(width);
  }
  EXPECT_EQ(sides, (std::set<int>{16, 32, 48, 256}));
}

}  // namespace
}  // namespace glintmere::tools
