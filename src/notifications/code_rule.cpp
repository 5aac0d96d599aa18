#include "src/notifications/code_rule.hpp"

#include <algorithm>

#include "src/main/unicode_text.hpp"
#include "url/utf8.hpp"

namespace glintmere {

std::optional<std::string> usable_code(std::optional<std::string> code) {
  if (!code || trim_white_space(*code).empty()) return std::nullopt;
  std::u32string chars;
  if (!url::detail::decode_utf8(*code, chars) || chars.size() > kMaxCodeChars) return std::nullopt;
  const bool control = std::ranges::any_of(chars, [](char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); });
  if (control) return std::nullopt;
  return code;
}

}  // namespace glintmere
