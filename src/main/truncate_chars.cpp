#include "src/main/truncate_chars.hpp"

namespace glintmere {
namespace {

// A UTF-8 continuation byte (10xxxxxx) never starts a code point.
bool starts_code_point(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!starts_code_point(text[at])) continue;
    if (seen == max_chars) return std::string(text.substr(0, at)) + "\u2026";
    ++seen;
  }
  return std::string(text);
}

}  // namespace glintmere
