#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;

namespace glintmere::tools {

// A decoded image: 8-bit red, green, blue, alpha per pixel, alpha not premultiplied, rows top to
// bottom with no padding between them (width * 4 bytes a row).
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The PNG decoded by gdk-pixbuf; the caller owns the reference.
std::expected<GdkPixbuf*, std::string> decode_png_pixbuf(std::span<const std::uint8_t> png);
std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> png);
std::expected<RgbaImage, std::string> read_png_rgba(const std::filesystem::path& path);

}  // namespace glintmere::tools
