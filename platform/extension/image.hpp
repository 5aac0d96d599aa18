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

struct ImageData;  // a decoded bitmap
using Image = std::shared_ptr<const ImageData>;

// Decodes image data of any format gdk-pixbuf reads (PNG, JPEG, GIF, TIFF, BMP, …); the error says
// why it could not.
std::expected<Image, Error> image_with_data(std::span<const std::uint8_t> data);

// The image in a file. A PNG is checked whole (its structure and every chunk's checksum) but not
// decoded, as showing it as a file needs no pixels, and refused when damaged; any other format is
// decoded. A file that cannot
// be read gives its POSIX error.
std::expected<Image, Error> image_with_contents_of_file(const std::filesystem::path& path);

// The image's pixel size.
std::pair<int, int> image_size(const Image& image);

// The image encoded as PNG: the very data it was decoded from when that was PNG, otherwise encoded
// now; none when it cannot be encoded.
std::optional<std::vector<std::uint8_t>> png_representation(const Image& image);

}  // namespace glintmere::platform::extension
