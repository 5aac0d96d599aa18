// NFC as UAX #15 defines it: canonical decomposition, canonical ordering of the combining marks,
// then canonical composition. Hangul syllables are decomposed and composed by rule (the Unicode
// Standard, section 3.12); everything else comes from the generated tables.
#include "url/nfc.hpp"

#include <algorithm>

#include "url/unicode_tables.hpp"

namespace glintmere::url::detail {

namespace {

constexpr char32_t kHangulFirst = 0xAC00;
constexpr char32_t kJamoLFirst = 0x1100;
constexpr char32_t kJamoVFirst = 0x1161;
constexpr char32_t kJamoTFirst = 0x11A7;
constexpr char32_t kJamoLCount = 19;
constexpr char32_t kJamoVCount = 21;
constexpr char32_t kJamoTCount = 28;
constexpr char32_t kJamoNCount = kJamoVCount * kJamoTCount;
constexpr char32_t kHangulCount = kJamoLCount * kJamoNCount;

bool is_hangul_syllable(char32_t c) noexcept { return c >= kHangulFirst && c < kHangulFirst + kHangulCount; }

void append_decomposition(std::u32string& out, char32_t c) {
  if (is_hangul_syllable(c)) {
    const char32_t index = c - kHangulFirst;
    out.push_back(kJamoLFirst + index / kJamoNCount);
    out.push_back(kJamoVFirst + (index % kJamoNCount) / kJamoTCount);
    if (index % kJamoTCount != 0) out.push_back(kJamoTFirst + index % kJamoTCount);
    return;
  }
  std::u32string_view parts = canonical_decomposition(c);
  if (parts.empty())
    out.push_back(c);
  else
    out.append(parts);
}

std::optional<char32_t> compose(char32_t first, char32_t second) noexcept {
  if (first >= kJamoLFirst && first < kJamoLFirst + kJamoLCount && second >= kJamoVFirst &&
      second < kJamoVFirst + kJamoVCount)
    return kHangulFirst + ((first - kJamoLFirst) * kJamoVCount + (second - kJamoVFirst)) * kJamoTCount;
  if (is_hangul_syllable(first) && (first - kHangulFirst) % kJamoTCount == 0 && second > kJamoTFirst &&
      second < kJamoTFirst + kJamoTCount)
    return first + (second - kJamoTFirst);
  return primary_composite(first, second);
}

}  // namespace

bool is_nfc(std::u32string_view text) {
  if (std::none_of(text.begin(), text.end(), is_nfc_unstable)) return true;
  std::u32string copy(text);
  normalize_nfc(copy);
  return copy == text;
}

void normalize_nfc(std::u32string& text) {
  if (std::none_of(text.begin(), text.end(), is_nfc_unstable)) return;

  std::u32string decomposed;
  decomposed.reserve(text.size() + 8);
  for (char32_t c : text) append_decomposition(decomposed, c);

  // Canonical ordering: a stable sort of each run of non-starters by combining class.
  for (std::size_t i = 0; i < decomposed.size();) {
    if (combining_class(decomposed[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < decomposed.size() && combining_class(decomposed[end]) != 0) ++end;
    std::stable_sort(decomposed.begin() + static_cast<std::ptrdiff_t>(i), decomposed.begin() + static_cast<std::ptrdiff_t>(end),
                     [](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
    i = end;
  }

  // Canonical composition: a code point joins the last starter unless a code point between them
  // is blocking (a starter, or a mark of the same or a higher class).
  text.clear();
  std::size_t starter = std::u32string::npos;
  std::uint8_t last_class = 0;
  for (char32_t c : decomposed) {
    const std::uint8_t cc = combining_class(c);
    if (starter != std::u32string::npos) {
      const bool adjacent = starter + 1 == text.size();
      if (adjacent || (last_class != 0 && last_class < cc)) {
        if (auto composite = compose(text[starter], c)) {
          text[starter] = *composite;
          continue;
        }
      }
    }
    if (cc == 0) {
      starter = text.size();
      last_class = 0;
    } else {
      last_class = cc;
    }
    text.push_back(c);
  }
}

}  // namespace glintmere::url::detail
