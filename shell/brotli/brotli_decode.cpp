#include "shell/brotli/brotli_decode.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

namespace glintmere::shell {
namespace {

// Input is handed over and output taken back in fixed steps, so the decoder never needs the whole
// stream in one call and the window on the stack stays small.
constexpr std::size_t input_step = 4096;
constexpr std::size_t output_window_size = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
  Decoder decoder{BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)};
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  // Compressed pages grow when decoded; starting at the stored size saves the first few
  // reallocations without guessing a ratio.
  out.reserve(stored.size());

  std::array<std::uint8_t, output_window_size> window{};
  std::size_t offset = 0;  // start of the next input step within `stored`
  std::size_t available_in = 0;
  const std::uint8_t* next_in = stored.data();

  for (;;) {
    if (available_in == 0 && offset < stored.size()) {
      next_in = stored.data() + offset;
      available_in = std::min(input_step, stored.size() - offset);
      offset += available_in;
    }

    std::size_t available_out = window.size();
    std::uint8_t* next_out = window.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), window.data(), next_out);

    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The stream is complete; any byte the decoder did not take is trailing data.
        if (available_in != 0 || offset != stored.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder has taken the whole step; with nothing left the stream was cut short.
        if (offset == stored.size()) return std::nullopt;
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace glintmere::shell
