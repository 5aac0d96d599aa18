#include "platform/extension/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace glintmere::platform::extension {

struct ImageData {
  GdkPixbuf* pixbuf;
  explicit ImageData(GdkPixbuf* owned) : pixbuf(owned) {}
  ~ImageData() { g_object_unref(pixbuf); }
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;
};

namespace {

Error take_error(GError* error, const char* otherwise) {
  Error taken{error != nullptr ? g_quark_to_string(error->domain) : "GdkPixbufError",
              error != nullptr ? error->code : 0,
              std::string(error != nullptr && error->message != nullptr ? error->message : otherwise)};
  if (error != nullptr) g_error_free(error);
  return taken;
}

}  // namespace

std::expected<Image, Error> image_with_data(std::span<const std::uint8_t> data) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &error);
  // Closed even after a failed write, which the loader requires before it is freed.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  if (!written || !closed) {
    g_object_unref(loader);
    return std::unexpected(take_error(error, "The image data could not be read."));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf == nullptr) {
    g_object_unref(loader);
    return std::unexpected(take_error(nullptr, "The image data could not be read."));
  }
  g_object_ref(pixbuf);
  g_object_unref(loader);
  return std::make_shared<const ImageData>(pixbuf);
}

std::pair<int, int> image_size(const Image& image) {
  return {gdk_pixbuf_get_width(image->pixbuf), gdk_pixbuf_get_height(image->pixbuf)};
}

std::optional<std::vector<std::uint8_t>> png_representation(const Image& image) {
  if (!image) return std::nullopt;
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(image->pixbuf, &buffer, &size, "png", nullptr, nullptr)) return std::nullopt;
  std::vector<std::uint8_t> png(reinterpret_cast<const std::uint8_t*>(buffer),
                                reinterpret_cast<const std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return png;
}

}  // namespace glintmere::platform::extension
