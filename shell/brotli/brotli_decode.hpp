#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace glintmere::shell {

// Decodes exactly one Brotli stream (RFC 7932). Anything short of a complete stream with nothing
// after it gives nothing at all: a malformed stream, one that stops before its last meta-block, or
// one followed by more bytes. A partial result is never handed out, so a caller cannot mistake a
// damaged page for a short one.
//
// Safe to call from any thread; keeps no state between calls.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored);

}  // namespace glintmere::shell
