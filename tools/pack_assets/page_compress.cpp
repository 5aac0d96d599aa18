#include "tools/pack_assets/page_compress.hpp"

#include <brotli/encode.h>

#include <cstddef>

namespace glintmere::tools {
namespace {

int window_bits_for(std::size_t size) {
  int bits = BROTLI_MIN_WINDOW_BITS;
  // RFC 7932, section 9.1: a window of WBITS holds (1 << WBITS) - 16 bytes.
  while (bits < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << bits) - 16 < size) ++bits;
  return bits;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> compress_page(std::span<const std::uint8_t> page) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(page.size()));
  if (out.empty()) return std::unexpected("page too large to compress");
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, window_bits_for(page.size()), BROTLI_MODE_TEXT, page.size(),
                             page.data(), &out_size, out.data()))
    return std::unexpected("Brotli encoder failed");
  out.resize(out_size);
  return out;
}

}  // namespace glintmere::tools
