#pragma once
// One table of byte classes for the parser's hot loops: each state copies a run of input up to
// the first byte whose class has one of the bits it stops at, so a byte costs one lookup however
// many sets the state cares about.
#include <array>
#include <cstdint>
#include <string_view>

namespace glintmere::url::detail {

enum CharClass : std::uint16_t {
  // Percent-encode sets (URL Standard, "Percent-encoded bytes"); each holds 0x80..0xFF, so UTF-8
  // is encoded one code point's bytes at a time.
  kC0ControlSet = 1 << 0,
  kFragmentSet = 1 << 1,
  kQuerySet = 1 << 2,
  kSpecialQuerySet = 1 << 3,
  kPathSet = 1 << 4,
  kUserinfoSet = 1 << 5,
  kSchemeChar = 1 << 6,     // ASCII alphanumeric, '+', '-' or '.'
  kDomainPlain = 1 << 7,    // ASCII an ASCII domain keeps as it is: not upper case, forbidden or '%'
  kUpper = 1 << 8,          // ASCII upper alpha
  kAuthorityEnd = 1 << 9,   // '/', '?' and '#'; '\' ends it too in special URLs
  kBackslash = 1 << 10,
  kAt = 1 << 11,
  kHostSyntax = 1 << 12,    // ':', '[' and ']'
  kOpaquePathStop = 1 << 13,  // what the opaque-path state does more with than copy: C0 set, ' ', '?', '#'
  kSlash = 1 << 14,
  kOpaqueHostPlain = 1 << 15,  // ASCII an opaque host keeps as it is: not forbidden, not in the C0 set
};

namespace char_class_detail {

constexpr bool in(std::string_view set, unsigned byte) noexcept { return set.find(static_cast<char>(byte)) != set.npos; }

constexpr std::array<std::uint16_t, 256> make_table() noexcept {
  std::array<std::uint16_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    std::uint16_t bits = 0;
    const bool c0 = b < 0x20 || b > 0x7E;
    const bool fragment = c0 || in(" \"<>`", b);
    const bool query = c0 || in(" \"#<>", b);
    const bool special_query = query || b == '\'';
    const bool path = query || in("?^`{}", b);
    const bool userinfo = path || in("/:;=@[\\]^|", b);
    const bool alpha = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    const bool digit = b >= '0' && b <= '9';
    const bool upper = b >= 'A' && b <= 'Z';
    // Forbidden host code points, and the forbidden domain code points they grow into.
    const bool forbidden_host = b == 0 || in("\t\n\r #/:<>?@[\\]^|", b);
    const bool forbidden_domain = forbidden_host || b < 0x20 || b == '%' || b == 0x7F;
    if (c0) bits |= kC0ControlSet;
    if (fragment) bits |= kFragmentSet;
    if (query) bits |= kQuerySet;
    if (special_query) bits |= kSpecialQuerySet;
    if (path) bits |= kPathSet;
    if (userinfo) bits |= kUserinfoSet;
    if (alpha || digit || in("+-.", b)) bits |= kSchemeChar;
    if (b < 0x80 && !forbidden_domain && !upper) bits |= kDomainPlain;
    if (upper) bits |= kUpper;
    if (in("/?#", b)) bits |= kAuthorityEnd;
    if (b == '\\') bits |= kBackslash;
    if (b == '@') bits |= kAt;
    if (in(":[]", b)) bits |= kHostSyntax;
    if (c0 || in(" ?#", b)) bits |= kOpaquePathStop;
    if (b == '/') bits |= kSlash;
    if (!c0 && !forbidden_host) bits |= kOpaqueHostPlain;
    table[b] = bits;
  }
  return table;
}

}  // namespace char_class_detail

inline constexpr std::array<std::uint16_t, 256> kCharClass = char_class_detail::make_table();

inline std::uint16_t char_class(char c) noexcept { return kCharClass[static_cast<unsigned char>(c)]; }

// The first byte in [p, end) whose class has a bit of `stop`, or end.
inline const char* find_class(const char* p, const char* end, std::uint16_t stop) noexcept {
  while (p != end && !(char_class(*p) & stop)) ++p;
  return p;
}

// The first byte in [p, end) whose class has none of the bits of `keep`, or end.
inline const char* skip_class(const char* p, const char* end, std::uint16_t keep) noexcept {
  while (p != end && (char_class(*p) & keep)) ++p;
  return p;
}

}  // namespace glintmere::url::detail
