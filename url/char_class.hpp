#pragma once
// One table of byte classes for the parser's hot loops: each state copies a run of input up to
// the first byte whose class has one of the bits it stops at, so a byte costs one lookup however
// many sets the state cares about.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glintmere::url::detail {

enum CharClass : std::uint32_t {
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
  // Bytes that the long runs (path, query, fragment, opaque path, authority) may stop at: those
  // below '$' or above 'z' (so all but printable ASCII) and ' / < > ? @ \ ^ `. find_rare_class
  // skips everything else sixteen bytes at a time.
  kRare = 1 << 16,
};

namespace char_class_detail {

constexpr bool in(std::string_view set, unsigned byte) noexcept { return set.find(static_cast<char>(byte)) != set.npos; }

constexpr bool is_rare(unsigned b) noexcept { return b < 0x24 || b > 0x7A || in("'/<>?@\\^`", b); }

constexpr std::array<std::uint32_t, 256> make_table() noexcept {
  std::array<std::uint32_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    std::uint32_t bits = 0;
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
    if (is_rare(b)) bits |= kRare;
    table[b] = bits;
  }
  return table;
}

}  // namespace char_class_detail

inline constexpr std::array<std::uint32_t, 256> kCharClass = char_class_detail::make_table();

inline std::uint32_t char_class(char c) noexcept { return kCharClass[static_cast<unsigned char>(c)]; }

// Whether every byte with a bit of `stop` is rare, so that find_rare_class may look for them.
constexpr bool stops_only_at_rare_bytes(std::uint32_t stop) noexcept {
  for (std::uint32_t bits : kCharClass)
    if ((bits & stop) && !(bits & kRare)) return false;
  return true;
}

// The first byte in [p, end) whose class has a bit of `stop`, or end.
inline const char* find_class(const char* p, const char* end, std::uint32_t stop) noexcept {
  while (p != end && !(char_class(*p) & stop)) ++p;
  return p;
}

// The first byte in [p, end) whose class has none of the bits of `keep`, or end.
inline const char* skip_class(const char* p, const char* end, std::uint32_t keep) noexcept {
  while (p != end && (char_class(*p) & keep)) ++p;
  return p;
}

#if defined(__SSE2__)
// One lane per byte: all ones where the byte is rare (see is_rare).
inline __m128i rare_lanes(__m128i v) noexcept {
  auto equals = [](__m128i a, char b) { return _mm_cmpeq_epi8(a, _mm_set1_epi8(b)); };
  auto with = [](__m128i a, char bits) { return _mm_or_si128(a, _mm_set1_epi8(bits)); };
  // Signed compares: bytes of 0x80 and above are negative, so below '$'.
  __m128i rare = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x24)), _mm_cmpgt_epi8(v, _mm_set1_epi8(0x7A)));
  rare = _mm_or_si128(rare, equals(v, '\''));
  rare = _mm_or_si128(rare, equals(with(v, 0x02), '>'));   // '<' and '>'
  rare = _mm_or_si128(rare, equals(with(v, 0x02), '^'));   // '\' and '^'
  rare = _mm_or_si128(rare, equals(with(v, 0x10), '?'));   // '/' and '?'
  rare = _mm_or_si128(rare, equals(with(v, 0x20), '`'));   // '@' and '`'
  return rare;
}

// Bit i set for each byte p[i] of [p, end) among the sixteen from p whose lane is set by `lanes`.
// [readable, end) must be readable memory, with readable <= p: when fewer than sixteen bytes are
// left, the last sixteen of it are read instead (and only a run shorter than that is copied).
template <typename Lanes>
inline unsigned block_bits(const char* p, const char* end, const char* readable, Lanes lanes) noexcept {
  auto bits_at = [&](const char* block) {
    return static_cast<unsigned>(_mm_movemask_epi8(lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)))));
  };
  if (end - p >= 16) return bits_at(p);
  if (end - readable >= 16) return bits_at(end - 16) >> (p - (end - 16));
  alignas(16) char block[16] = {};
  __builtin_memcpy(block, p, static_cast<std::size_t>(end - p));
  return bits_at(block) & ((1u << (end - p)) - 1);
}
#endif

// Bit i set when p[i] is a rare byte, for the bytes of [p, end) among the sixteen from p, so that
// a loop can visit the rare bytes of a run sixteen at a time without searching again. [readable,
// end) as for block_bits.
inline unsigned rare_bits(const char* p, const char* end, const char* readable) noexcept {
#if defined(__SSE2__)
  return block_bits(p, end, readable, [](__m128i v) { return rare_lanes(v); });
#else
  (void)readable;
  unsigned bits = 0;
  for (int i = 0; i < 16 && p + i != end; ++i)
    if (char_class(p[i]) & kRare) bits |= 1u << i;
  return bits;
#endif
}

// The first byte in [p, end) that is not an ASCII letter, digit, '.' or '-' (most hosts are made
// of those alone), or end. [readable, end) as for block_bits.
inline const char* skip_domain_letters(const char* p, const char* end, const char* readable) noexcept {
#if defined(__SSE2__)
  auto others = [](__m128i v) {
    __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    __m128i dot_or_hyphen = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
    return _mm_xor_si128(_mm_or_si128(_mm_or_si128(letter, digit), dot_or_hyphen), _mm_set1_epi8(-1));
  };
  for (; p < end; p += 16)
    if (unsigned bits = block_bits(p, end, readable, others); bits != 0) return p + __builtin_ctz(bits);
  return end;
#else
  (void)readable;
  auto keeps = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  };
  while (p != end && keeps(*p)) ++p;
  return p;
#endif
}

// Copies n bytes of ASCII, upper-case letters lower-cased.
inline void copy_ascii_lower(char* to, const char* from, std::size_t n) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; n - i >= 16; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20))));
  }
#endif
  for (; i < n; ++i) to[i] = from[i] >= 'A' && from[i] <= 'Z' ? static_cast<char>(from[i] + 0x20) : from[i];
}

// The first rare byte in [p, end), or end. [readable, end) must be readable memory, with
// readable <= p: when fewer than sixteen bytes are left, the last sixteen of it are read at once.
inline const char* find_rare(const char* p, const char* end, const char* readable) noexcept {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    int lanes = _mm_movemask_epi8(rare_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (lanes != 0) return p + __builtin_ctz(static_cast<unsigned>(lanes));
  }
  if (p != end && end - readable >= 16) {
    const char* block = end - 16;
    unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(rare_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)))));
    lanes >>= p - block;
    return lanes != 0 ? p + __builtin_ctz(lanes) : end;
  }
#else
  (void)readable;
#endif
  while (p != end && !(char_class(*p) & kRare)) ++p;
  return p;
}

// find_class for stop sets of rare bytes only, skipping the others in blocks (see find_rare).
template <std::uint32_t kStop>
inline const char* find_rare_class(const char* p, const char* end, const char* readable) noexcept {
  static_assert(stops_only_at_rare_bytes(kStop));
  for (;; ++p) {
    p = find_rare(p, end, readable);
    if (p == end || (char_class(*p) & kStop)) return p;
  }
}

}  // namespace glintmere::url::detail
