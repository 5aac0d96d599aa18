#include "platform/extension/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <time.h>
#include <zlib.h>

#include "platform/share_limits.hpp"
#include "shell/files/file_identity.hpp"
#include "shell/files/read_file.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

namespace glintmere::platform::extension {

struct ImageData {
  GdkPixbuf* pixbuf;  // null for a PNG read from a file, which is not decoded
  // The PNG data the image was made from, when it was PNG: it is already the image's PNG form.
  std::vector<std::uint8_t> png;
  int width;
  int height;
  ImageData(GdkPixbuf* owned, std::vector<std::uint8_t> source)
      : pixbuf(owned), png(std::move(source)), width(gdk_pixbuf_get_width(owned)), height(gdk_pixbuf_get_height(owned)) {}
  ImageData(std::vector<std::uint8_t> source, int w, int h) : pixbuf(nullptr), png(std::move(source)), width(w), height(h) {}
  ~ImageData() {
    if (pixbuf != nullptr) g_object_unref(pixbuf);
  }
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;
};

namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool is_png(std::span<const std::uint8_t> data) {
  return data.size() >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), data.begin());
}

bool decoded_as_png(GdkPixbufLoader* loader, std::span<const std::uint8_t> data) {
  if (!is_png(data)) return false;
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
  gchar* name = format != nullptr ? gdk_pixbuf_format_get_name(format) : nullptr;  // a copy
  const bool png = name != nullptr && std::string_view(name) == "png";
  g_free(name);
  return png;
}

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::uint32_t big_endian(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The size of a whole, undamaged PNG: the signature, IHDR first with a size and a known pixel
// format, every chunk complete with its checksum right, nothing after IEND. None otherwise.
std::optional<std::pair<int, int>> checked_png_size(std::span<const std::uint8_t> data) {
  if (!is_png(data)) return std::nullopt;
  std::optional<std::pair<int, int>> size;
  bool image_data = false;
  for (std::size_t at = sizeof kPngSignature; at + 12 <= data.size();) {
    const std::uint32_t length = big_endian(data, at);
    if (length > 0x7FFFFFFFu || data.size() - at - 12 < length) return std::nullopt;
    const auto type_and_data = data.subspan(at + 4, 4 + std::size_t{length});
    if (crc32_of(type_and_data) != big_endian(data, at + 8 + length)) return std::nullopt;
    const std::string_view type(reinterpret_cast<const char*>(type_and_data.data()), 4);
    const auto body = type_and_data.subspan(4);
    if (!size) {
      if (type != "IHDR" || length != 13) return std::nullopt;
      const std::uint32_t width = big_endian(body, 0), height = big_endian(body, 4);
      const int depth = body[8], colour = body[9];
      const bool known = (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                         (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                         ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
      if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || !known) return std::nullopt;
      size = std::pair{static_cast<int>(width), static_cast<int>(height)};
    } else if (type == "IDAT") {
      image_data = true;
    } else if (type == "IEND") {
      if (!image_data || at + 12 + length != data.size()) return std::nullopt;
      return size;
    }
    at += 12 + std::size_t{length};
  }
  return std::nullopt;
}

Error take_error(GError* error, const char* otherwise) {
  Error taken{error != nullptr ? g_quark_to_string(error->domain) : "GdkPixbufError",
              error != nullptr ? error->code : 0,
              std::string(error != nullptr && error->message != nullptr ? error->message : otherwise)};
  if (error != nullptr) g_error_free(error);
  return taken;
}

}  // namespace

std::expected<Image, Error> image_with_data(std::span<const std::uint8_t> data) {
  if (data.empty()) return std::unexpected(take_error(nullptr, "The image data could not be read."));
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
  std::vector<std::uint8_t> png;
  if (decoded_as_png(loader, data)) png.assign(data.begin(), data.end());
  g_object_unref(loader);
  return std::make_shared<const ImageData>(pixbuf, std::move(png));
}

std::expected<Image, Error> image_with_data_as_file(std::span<const std::uint8_t> data) {
  if (!is_png(data)) return image_with_data(data);
  const auto size = checked_png_size(data);
  if (!size) return std::unexpected(take_error(nullptr, "The image data could not be read."));
  return std::make_shared<const ImageData>(std::vector<std::uint8_t>(data.begin(), data.end()), size->first,
                                           size->second);
}

namespace {

// As much as a share takes of one file: an image larger than that is never handed over.
constexpr std::uint64_t kMaxImageFileBytes = kMaxShareFileBytes;

// The last few files' images, each while its file keeps its identity: a dock tile shows the same few
// images from its resources at every refresh, and then a look at the file's status is all it takes
// instead of reading and checking it again. A file changed less than a second before it was read is
// not kept (change times move in clock ticks).
struct FileImage {
  std::filesystem::path path;
  files::FileIdentity identity;
  Image image;
};

constexpr std::size_t kFileImagesKept = 4;
constexpr off_t kLargestFileImageKept = 1 << 20;

std::mutex& file_images_lock() {
  static std::mutex lock;
  return lock;
}
std::vector<FileImage>& file_images() {
  static std::vector<FileImage> images;
  return images;
}

}  // namespace

std::expected<Image, Error> image_with_contents_of_file(const std::filesystem::path& path) {
  // Through a link, as the file is read.
  const std::optional<files::FileIdentity> identity = files::regular_file_identity(path, files::Links::follow);
  const bool known = identity && identity->size <= kLargestFileImageKept;
  if (known) {
    std::lock_guard guard(file_images_lock());
    for (const FileImage& kept : file_images())
      if (kept.path == path && kept.identity == *identity) return kept.image;
  }
  auto bytes = files::read_regular_file(path, kMaxImageFileBytes);
  if (!bytes) return std::unexpected(posix_error(bytes.error()));
  auto image = image_with_data_as_file(*bytes);
  // Kept under the status seen before the read: a file changed meanwhile has another status by the
  // next look, so it is read again then.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (image && known && identity->changed.tv_sec + 1 < now.tv_sec) {
    std::lock_guard guard(file_images_lock());
    std::vector<FileImage>& images = file_images();
    std::erase_if(images, [&](const FileImage& kept) { return kept.path == path; });
    if (images.size() == kFileImagesKept) images.erase(images.begin());
    images.push_back(FileImage{path, *identity, *image});
  }
  return image;
}

std::pair<int, int> image_size(const Image& image) { return {image->width, image->height}; }

namespace {

std::optional<std::vector<std::uint8_t>> encoded_png(GdkPixbuf* pixbuf) {
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) return std::nullopt;
  std::vector<std::uint8_t> png(reinterpret_cast<const std::uint8_t*>(buffer),
                                reinterpret_cast<const std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return png;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> png_representation(const Image& image) {
  if (!image) return std::nullopt;
  if (!image->png.empty()) return image->png;
  return encoded_png(image->pixbuf);
}

std::optional<std::vector<std::uint8_t>> png_representation_at_size(const Image& image, int width, int height) {
  if (!image || width <= 0 || height <= 0) return std::nullopt;
  if (image->width == width && image->height == height) return png_representation(image);
  // A PNG handed on as a file has no pixels yet.
  Image decoded = image;
  if (image->pixbuf == nullptr) {
    auto pixels = image_with_data(image->png);
    if (!pixels) return std::nullopt;
    decoded = std::move(*pixels);
  }
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(decoded->pixbuf, width, height, GDK_INTERP_BILINEAR);
  if (scaled == nullptr) return std::nullopt;
  auto png = encoded_png(scaled);
  g_object_unref(scaled);
  return png;
}

}  // namespace glintmere::platform::extension
