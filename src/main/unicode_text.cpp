#include "src/main/unicode_text.hpp"

#include <string>

#include "url/utf8.hpp"

namespace glintmere {
namespace {

// Length in bytes of the well-formed UTF-8 sequence that starts `text`, with its code point; 0 when
// `text` does not start with one.
std::size_t leading_code_point(std::string_view text, char32_t& out) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || text.size() < length) return 0;
  std::u32string decoded;
  if (!url::detail::decode_utf8(text.substr(0, length), decoded) || decoded.size() != 1) return 0;
  out = decoded[0];
  return length;
}

// Same for the sequence that ends `text`.
std::size_t trailing_code_point(std::string_view text, char32_t& out) {
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const auto byte = static_cast<unsigned char>(text[text.size() - length]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    return leading_code_point(text.substr(text.size() - length), out) == length ? length : 0;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  char32_t c = 0;
  while (std::size_t n = leading_code_point(text, c)) {
    if (!is_white_space(c)) break;
    text.remove_prefix(n);
  }
  while (std::size_t n = trailing_code_point(text, c)) {
    if (!is_white_space(c)) break;
    text.remove_suffix(n);
  }
  return text;
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  // A UTF-8 continuation byte (10xxxxxx) never starts a code point.
  for (char byte : text)
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace glintmere
