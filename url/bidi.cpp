#include "url/bidi.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace glintmere::url::detail {

namespace {

constexpr std::uint32_t kBidiRanges[] = {
#include "url/bidi_table.inc"
};

// The lowest code point whose group is R or AN: below it no code point makes a label RTL, which
// spares the table search for Latin, Greek, Cyrillic and the other scripts that come first.
constexpr char32_t first_rtl_code_point() noexcept {
  for (std::uint32_t range : kBidiRanges) {
    auto group = static_cast<BidiGroup>(range & 0xFF);
    if (group == BidiGroup::R || group == BidiGroup::AN) return static_cast<char32_t>(range >> 8);
  }
  return 0x110000;
}
constexpr char32_t kFirstRtlCodePoint = first_rtl_code_point();

bool is_ldh_label(std::u32string_view label) noexcept {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

BidiGroup bidi_group(char32_t code_point) noexcept {
  // The last range starting at or before code_point.
  const std::uint32_t key = (static_cast<std::uint32_t>(code_point) << 8) | 0xFF;
  const auto* it = std::upper_bound(std::begin(kBidiRanges), std::end(kBidiRanges), key);
  return static_cast<BidiGroup>(*std::prev(it) & 0xFF);
}

bool is_rtl_label(std::u32string_view label) noexcept {
  return std::any_of(label.begin(), label.end(), [](char32_t c) {
    if (c < kFirstRtlCodePoint) return false;
    BidiGroup group = bidi_group(c);
    return group == BidiGroup::R || group == BidiGroup::AN;
  });
}

bool satisfies_bidi_rule(std::u32string_view label) noexcept {
  if (label.empty()) return true;
  // 1. The first character is L, R or AL; that decides the label's direction.
  const BidiGroup first = bidi_group(label.front());
  if (first != BidiGroup::L && first != BidiGroup::R) return false;
  const bool rtl = first == BidiGroup::R;
  // 3 and 6. The last character that is not NSM.
  std::size_t end = label.size();
  while (end > 0 && bidi_group(label[end - 1]) == BidiGroup::NSM) --end;
  const BidiGroup last = end > 0 ? bidi_group(label[end - 1]) : BidiGroup::NSM;
  bool has_en = false, has_an = false;
  for (char32_t c : label) {
    switch (bidi_group(c)) {
      case BidiGroup::L:
        if (rtl) return false;  // 2.
        break;
      case BidiGroup::R:
        if (!rtl) return false;  // 5.
        break;
      case BidiGroup::AN:
        if (!rtl) return false;  // 5.
        has_an = true;
        break;
      case BidiGroup::EN:
        has_en = true;
        break;
      case BidiGroup::NSM:
      case BidiGroup::Neutral:
        break;
      case BidiGroup::Other:
        return false;  // 2 and 5.
    }
  }
  if (rtl) return (last == BidiGroup::R || last == BidiGroup::EN || last == BidiGroup::AN) && !(has_en && has_an);
  return last == BidiGroup::L || last == BidiGroup::EN;
}

// UTS #46 asks every label of a Bidi domain name (one with an RTL label) to satisfy the Bidi rule.
// NOTE: we follow the relaxation discussed for the URL Standard (whatwg/url issue 543) that the
// web-platform-tests data encodes: an LDH label (ASCII letters, digits, hyphens) is exempt, except
// that one starting with a digit may not directly follow an RTL label, where it would be displayed
// as part of the right-to-left run ("1.ي" is fine, "ي.1" is not). Labels that are not LDH, such as
// "0à" or "يa", must satisfy the rule. Empty labels are skipped.
bool passes_bidi_check(std::span<const std::u32string_view> labels) noexcept {
  if (std::none_of(labels.begin(), labels.end(), is_rtl_label)) return true;
  bool previous_rtl = false;
  for (std::u32string_view label : labels) {
    if (label.empty()) {
      previous_rtl = false;
      continue;
    }
    if (is_ldh_label(label)) {
      if (previous_rtl && label.front() >= '0' && label.front() <= '9') return false;
    } else if (!satisfies_bidi_rule(label)) {
      return false;
    }
    previous_rtl = is_rtl_label(label);
  }
  return true;
}

}  // namespace glintmere::url::detail
