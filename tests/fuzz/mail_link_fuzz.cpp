// The readers of links that reach the program from outside, on arbitrary bytes: they never crash, a
// mailto: link is the trimmed text itself within its size limit, padding it with white space changes
// nothing, and a share link's id passes is_share_id. is_share_id is held against an independent
// reading of the UUID text form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "src/mail_links/mail_link.hpp"
#include "url/url.hpp"

namespace {

using glintmere::is_share_id;
using glintmere::kMaxMailLinkBytes;
using glintmere::parse_mailto_link;
using glintmere::parse_share_link;
using glintmere::trim_white_space;

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view got) {
  std::fprintf(stderr, "%s\n  input: \"%.*s\"\n  got:   \"%.*s\"\n", what, static_cast<int>(input.size()),
               input.data(), static_cast<int>(got.size()), got.data());
  std::abort();
}

// One code point of valid UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF).
std::optional<char32_t> decode_one(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  at += length;
  return value;
}

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();)
    if (!decode_one(text, at)) return false;
  return true;
}

// Unicode's White_Space property (PropList.txt).
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The URL Standard's ASCII whitespace.
bool is_ascii_white_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool all_white_space(std::string_view text, bool utf8) {
  if (!utf8) {
    for (char c : text)
      if (!(is_ascii_white_space(c) || c == '\v')) return false;
    return true;
  }
  for (std::size_t at = 0; at < text.size();) {
    const auto c = decode_one(text, at);
    if (!c || !is_white_space(*c)) return false;
  }
  return true;
}

// The first and the last code point of valid UTF-8 text.
char32_t first_code_point(std::string_view text) {
  std::size_t at = 0;
  return *decode_one(text, at);
}

char32_t last_code_point(std::string_view text) {
  std::size_t start = text.size() - 1;
  while ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return *decode_one(text, start);
}

void check_trim(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // A view into the text itself, so what the page gets is never a rewritten copy.
  if (trimmed.data() < text.data() || trimmed.data() + trimmed.size() > text.data() + text.size())
    fail("trim_white_space left the text", text, trimmed);
  if (trim_white_space(trimmed) != trimmed) fail("trim_white_space is not idempotent", text, trimmed);
  const bool utf8 = is_utf8(text);
  const std::string_view head(text.data(), static_cast<std::size_t>(trimmed.data() - text.data()));
  const std::string_view tail(trimmed.data() + trimmed.size(),
                              static_cast<std::size_t>(text.data() + text.size() - (trimmed.data() + trimmed.size())));
  // In text that is not UTF-8 as a whole, white space may be cut at an end as far as the bytes there
  // decode, or as ASCII only; either way nothing but white space goes.
  if (!all_white_space(head, is_utf8(head)) || !all_white_space(tail, is_utf8(tail)))
    fail("trim_white_space cut more than white space", text, trimmed);
  if (trimmed.empty()) return;
  if (utf8) {
    if (is_white_space(first_code_point(trimmed)) || is_white_space(last_code_point(trimmed)))
      fail("trim_white_space left white space", text, trimmed);
  } else if (is_ascii_white_space(trimmed.front()) || is_ascii_white_space(trimmed.back())) {
    fail("trim_white_space left ASCII white space", text, trimmed);
  }
}

void check_mailto(std::string_view text) {
  const auto link = parse_mailto_link(text);
  if (!link) return;
  if (link->size() > kMaxMailLinkBytes) fail("mail link over the limit", text, *link);
  if (link->empty() || is_ascii_white_space(link->front()) || is_ascii_white_space(link->back()))
    fail("mail link has white space at an end", text, *link);
  if (*link != trim_white_space(text)) fail("mail link is not the trimmed text", text, *link);
  const auto url = glintmere::url::parse(*link);
  if (!url) fail("mail link does not parse as a URL", text, url.error());
  if (url->scheme() != "mailto") fail("mail link's scheme is not mailto", text, url->scheme());
  if (parse_share_link(text)) fail("both a mail link and a share link", text, *link);

  std::string padded = " \t\r\n" + std::string(text) + "\n \f";
  if (parse_mailto_link(padded) != link) fail("ASCII white space around changes the mail link", padded, *link);
  if (is_utf8(text)) {
    padded = "\u3000\u00A0" + std::string(text) + "\u2028\u0085\u205F";
    if (parse_mailto_link(padded) != link) fail("Unicode white space around changes the mail link", padded, *link);
  }
  // One byte past the limit in the trimmed text is refused whatever the text is.
  std::string longer = *link;
  longer.append(kMaxMailLinkBytes + 1 - longer.size(), 'a');
  if (parse_mailto_link(longer)) fail("mail link over the limit accepted", text, longer.substr(0, 80));
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The shape every share id has: 36 bytes, "-" at 8, 13, 18 and 23, lower-case hex elsewhere.
bool has_share_id_shape(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_hex_digit(text[i])) return false;
  }
  return true;
}

// What a version 4 UUID's generator writes (RFC 9562): the version digit 4 and the variant bits 10.
bool is_generated_v4(std::string_view text) {
  return has_share_id_shape(text) && text[14] == '4' && (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

void check_share(std::string_view text) {
  const auto id = parse_share_link(text);
  if (id) {
    if (!is_share_id(*id)) fail("share link's id fails is_share_id", text, *id);
    if (text.find(*id) == std::string_view::npos) fail("share id is not in the link", text, *id);
  }

  // The first 36 bytes as a candidate id, alone and inside a link.
  const std::string_view candidate = text.substr(0, 36);
  const bool accepted = is_share_id(candidate);
  if (accepted && !has_share_id_shape(candidate)) fail("is_share_id accepts a malformed id", text, candidate);
  if (!accepted && is_generated_v4(candidate)) fail("is_share_id refuses a version 4 id", text, candidate);
  const std::string link = std::string(glintmere::kShareScheme) + ":" + std::string(candidate);
  const auto from_link = parse_share_link(link);
  if (accepted != from_link.has_value()) fail("share link and is_share_id disagree", link, from_link.value_or(""));
  if (from_link && *from_link != candidate) fail("share link gives another id", link, *from_link);
  if (parse_mailto_link(link)) fail("a share link read as a mail link", link, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_trim(text);
  check_mailto(text);
  check_share(text);
  return 0;
}
