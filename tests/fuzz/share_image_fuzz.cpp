// The Share tool's reading of an image held only in memory (data on its standard input of an image
// type), on arbitrary bytes: decoding never crashes, and the PNG form of an image that decodes
// decodes again to the same size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/error.hpp"
#include "platform/extension/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ext = glintmere::platform::extension;
  const auto image = ext::image_with_data(std::span<const std::uint8_t>(data, size));
  if (!image) {
    if (glintmere::platform::localized_description(image.error()).empty()) {
      std::fprintf(stderr, "an image error without a text\n");
      std::abort();
    }
    return 0;
  }
  // Not every image that decodes has a PNG form (PNG has narrower size limits than BMP): the share
  // then fails with its own text, which is no fault.
  const auto png = ext::png_representation(*image);
  if (!png) return 0;
  const auto again = ext::image_with_data(*png);
  if (!again || ext::image_size(*again) != ext::image_size(*image)) {
    std::fprintf(stderr, "a PNG form that does not decode to the same size\n");
    std::abort();
  }
  return 0;
}
