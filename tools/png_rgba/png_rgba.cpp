#include "tools/png_rgba/png_rgba.hpp"

#include "tools/common/file_bytes.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <memory>

namespace glintmere::tools {
namespace {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

std::string take_message(GError* error, const char* fallback) {
  std::string text = error != nullptr ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

// GdkPixbuf keeps alpha straight, as PNG does, but pads each row to its rowstride and drops the
// alpha channel for opaque images; both are undone here.
std::expected<RgbaImage, std::string> copy_pixels(const GdkPixbuf* pixbuf) {
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return std::unexpected("not an 8-bit RGB image");
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (channels != (has_alpha ? 4 : 3)) return std::unexpected("unexpected channel layout");

  RgbaImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  const auto rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.reserve(width * height * 4);
  for (std::size_t y = 0; y < height; ++y) {
    const guint8* row = pixels + y * rowstride;
    for (std::size_t x = 0; x < width; ++x) {
      const guint8* p = row + x * static_cast<std::size_t>(channels);
      image.rgba.insert(image.rgba.end(), {p[0], p[1], p[2], has_alpha ? p[3] : guint8{255}});
    }
  }
  return image;
}

}  // namespace

std::expected<GdkPixbuf*, std::string> decode_png_pixbuf(std::span<const std::uint8_t> png) {
  GError* error = nullptr;
  GObjectPtr<GdkPixbufLoader> loader{gdk_pixbuf_loader_new_with_type("png", &error)};
  if (!loader) return std::unexpected(take_message(error, "no PNG loader"));
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error);
  // The loader must be closed in every case, and a failed write leaves the error already set.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  if (!written || !closed) return std::unexpected(take_message(error, "cannot decode PNG"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return std::unexpected("cannot decode PNG");
  return GDK_PIXBUF(g_object_ref(pixbuf));
}

std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> png) {
  auto pixbuf = decode_png_pixbuf(png);
  if (!pixbuf) return std::unexpected(pixbuf.error());
  GObjectPtr<GdkPixbuf> owned{*pixbuf};
  return copy_pixels(owned.get());
}

std::expected<RgbaImage, std::string> read_png_rgba(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto image = decode_png_rgba(*bytes);
  if (!image) return std::unexpected(path.string() + ": " + image.error());
  return image;
}

}  // namespace glintmere::tools
