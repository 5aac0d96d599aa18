#include "share/file_names.hpp"

#include <algorithm>

#include "platform/unicode.hpp"
#include "url/utf8.hpp"

namespace glintmere::share {

std::string_view path_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

std::string sanitized_name(std::string_view proposed) {
  std::u32string code_points;
  url::detail::decode_utf8(platform::valid_utf8(proposed), code_points);
  std::string replaced;
  for (char32_t c : code_points)
    url::detail::append_utf8(replaced, platform::is_control_character(c) || c == U'/' || c == U':' ? U'-' : c);
  std::string name = platform::trimmed(replaced, platform::is_whitespace);
  const auto first_kept = name.find_first_not_of('.');
  name.erase(0, first_kept == std::string::npos ? name.size() : first_kept);
  if (name.empty()) return std::string(kFallbackName);
  return name;
}

SplitName split_extension(std::string_view name) {
  const std::string_view extension = path_extension(name);
  const std::size_t units = platform::utf16_length(extension);
  if (units < 1 || units > kMaxExtensionUnits) return SplitName{std::string(name), {}};
  return SplitName{std::string(name.substr(0, name.size() - extension.size() - 1)), "." + std::string(extension)};
}

std::string Truncated(std::string_view text, std::size_t budget) {
  std::string result;
  std::size_t used = 0;
  for (const std::string& sequence : platform::composed_character_sequences(text)) {
    // A few compatibility characters (KELVIN SIGN, OHM SIGN) decompose to fewer bytes than they take
    // as written; counting the larger keeps every written name within the budget.
    const std::size_t length = std::max(platform::decomposed_with_canonical_mapping(sequence).size(), sequence.size());
    if (used + length > budget) break;
    result += sequence;
    used += length;
  }
  return result;
}

}  // namespace glintmere::share
