#pragma once
// Percent-encoding and -decoding (URL Standard, "Percent-encoded bytes"). The encode sets are
// bits of the byte-class table (url/char_class.hpp).
#include <cstdint>
#include <string>
#include <string_view>

#include "url/char_class.hpp"

namespace glintmere::url::detail {

// Appends "%XX" (upper-case hex) for one byte.
inline void append_percent_escape(std::string& out, char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto b = static_cast<unsigned char>(byte);
  const char escaped[3] = {'%', kHex[b >> 4], kHex[b & 15]};
  out.append(escaped, 3);
}

// Appends input to out, each byte in `set` (a CharClass encode-set bit) percent-encoded.
void append_percent_encoded(std::string& out, std::string_view input, std::uint16_t set);

// Percent-decodes input into out ("%" not followed by two hex digits stays as it is).
void append_percent_decoded(std::string& out, std::string_view input);

}  // namespace glintmere::url::detail
