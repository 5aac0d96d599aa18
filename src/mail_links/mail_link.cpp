#include "src/mail_links/mail_link.hpp"

#include "url/url.hpp"
#include "url/utf8.hpp"

namespace glintmere {

std::optional<std::string> parse_mailto_link(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.size() > kMaxMailLinkBytes) return std::nullopt;
  // The page gets the link text as a JSON string, which cannot carry bytes that are not UTF-8.
  if (!url::detail::is_valid_utf8(trimmed)) return std::nullopt;
  auto parsed = url::parse(trimmed);
  if (!parsed || parsed->scheme() != "mailto") return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> parse_share_link(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  auto parsed = url::parse(trimmed);
  if (!parsed || parsed->scheme() != kShareScheme) return std::nullopt;
  // The parser lowers the scheme but keeps its length, so what follows "<scheme>:" is the 29th byte on.
  const std::string_view rest = trimmed.substr(kShareScheme.size() + 1);
  if (!is_share_id(rest)) return std::nullopt;
  return std::string(rest);
}

bool is_share_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace glintmere
