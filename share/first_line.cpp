#include "share/first_line.hpp"

#include "platform/unicode.hpp"
#include "url/utf8.hpp"

namespace glintmere::share {

std::optional<std::string> FirstLine(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::u32string code_points;
  url::detail::decode_utf8(platform::valid_utf8(*text), code_points);
  std::string first;
  for (char32_t c : code_points) {
    if (platform::is_newline(c)) break;
    url::detail::append_utf8(first, c);
  }
  std::string line = platform::trimmed(first, platform::is_whitespace);
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace glintmere::share
