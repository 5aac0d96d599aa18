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

// Escapes the byte at p, which is in the encode set at hand, and the bytes after it that are not
// ASCII (every encode set holds those): a code point's bytes, and often a word's, come together
// and are escaped without going back to the search for the next byte to encode. Returns where it
// stopped.
inline const char* escape_byte_and_non_ascii_run(std::string& out, const char* p, const char* end) {
  do append_percent_escape(out, *p++);
  while (p != end && static_cast<unsigned char>(*p) >= 0x80);
  return p;
}

// Appends input to out, each byte in `set` (a CharClass encode-set bit) percent-encoded.
void append_percent_encoded(std::string& out, std::string_view input, std::uint16_t set);

// Percent-decodes input into out ("%" not followed by two hex digits stays as it is).
void append_percent_decoded(std::string& out, std::string_view input);

}  // namespace glintmere::url::detail
