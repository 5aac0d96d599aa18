#pragma once
// An image held in memory, and its PNG form (gdk-pixbuf).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace glintmere::platform::extension {

struct ImageData;  // a bitmap, or PNG data kept undecoded
using Image = std::shared_ptr<const ImageData>;

// Decodes image data of any format gdk-pixbuf reads (PNG, JPEG, GIF, TIFF, BMP, …); the error says
// why it could not.
std::expected<Image, Error> image_with_data(std::span<const std::uint8_t> data);

// An image that is handed on as a file (an icon file, a tile's picture), which needs no pixels: PNG
// data is checked whole (its structure and every chunk's checksum) but not decoded, and refused when
// damaged; any other format is decoded as by image_with_data.
std::expected<Image, Error> image_with_data_as_file(std::span<const std::uint8_t> data);

// The image in a file, as image_with_data_as_file takes it. A file that cannot be read gives its
// POSIX error.
std::expected<Image, Error> image_with_contents_of_file(const std::filesystem::path& path);

// The image's pixel size.
std::pair<int, int> image_size(const Image& image);

// The image encoded as PNG: the very data it was decoded from when that was PNG, otherwise encoded
// now; none when it cannot be encoded.
std::optional<std::vector<std::uint8_t>> png_representation(const Image& image);

// The image drawn at `width` x `height` pixels, encoded as PNG: its own PNG form at its own size,
// otherwise scaled (reductions average each pixel's whole area, which keeps thin lines) and
// encoded now; none when it cannot be decoded or encoded.
std::optional<std::vector<std::uint8_t>> png_representation_at_size(const Image& image, int width, int height);

}  // namespace glintmere::platform::extension
