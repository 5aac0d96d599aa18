// The URL Standard's "domain to ASCII": UTS #46 ToASCII with CheckBidi and CheckJoiners set,
// nontransitional processing, and CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength set to
// beStrict.
//
// libidn2 does the UTS #46 mapping, normalization and the per-label validity checks (status of
// each code point, leading combining marks, CONTEXTJ, and the Bidi rule for labels with
// right-to-left characters). Where its lookup differs from those flags we do the steps ourselves:
//  - its nontransitional lookup also applies IDNA2008's list of disallowed code points, which
//    refuses symbols that UTS #46 finds valid (U+2603 SNOWMAN); its transitional lookup does not,
//    so such a label is mapped transitionally with the deviation characters kept (map_once);
//  - it checks hyphens and label and domain lengths unconditionally, so a label it refuses for
//    only that reason is mapped run by run (map_in_runs);
//  - it applies the Bidi rule per label only, and not at all when transitional, so the Bidi check
//    is ours (bidi.cpp);
//  - "xn--" labels are decoded with our own Punycode and their U-label is checked by mapping it
//    again: a valid U-label is a fixed point of the mapping.
#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "url/bidi.hpp"
#include "url/idna.hpp"
#include "url/punycode.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace glintmere::url {

namespace detail {

namespace {

using Label = std::u32string;

bool is_forbidden_domain_code_point(unsigned char c) noexcept {
  // Forbidden host code points, C0 controls, '%' and DEL (URL Standard, "Hosts").
  switch (c) {
    case ' ': case '#': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|': case '%': case 0x7F:
      return true;
    default:
      return c < 0x20;
  }
}

bool is_ascii_label(std::u32string_view label) noexcept {
  return std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; });
}

bool starts_with_ace_prefix(std::u32string_view label) noexcept {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

char32_t ascii_lower(char32_t c) noexcept { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

std::string to_utf8(std::u32string_view label) {
  std::string out;
  out.reserve(label.size() * 2);
  for (char32_t c : label) append_utf8(out, c);
  return out;
}

// One libidn2 lookup of a single label. On success `out` is the mapped label, the A-label that
// libidn2 returns decoded again.
int idn2_map(std::u32string_view label, int flags, Label& out) {
  std::string utf8 = to_utf8(label);
  uint8_t* raw = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8.c_str()), &raw, flags);
  std::unique_ptr<uint8_t, decltype(&idn2_free)> result(raw, &idn2_free);
  if (rc != IDN2_OK) return rc;
  std::string_view ascii(reinterpret_cast<const char*>(result.get()));
  out.clear();
  if (ascii.size() >= 4 && ascii.substr(0, 4) == "xn--") {
    auto decoded = punycode_decode(ascii.substr(4));
    if (!decoded) return IDN2_PUNYCODE_BAD_INPUT;
    out = std::move(*decoded);
    // UTS #46, Convert/Validate: an A-label must decode to a non-ASCII label that is not itself
    // an A-label.
    if (out.empty() || is_ascii_label(out) || starts_with_ace_prefix(out)) return IDN2_INVALID_ALABEL;
  } else {
    out.assign(ascii.begin(), ascii.end());
  }
  return IDN2_OK;
}

bool contains(std::u32string_view label, char32_t c) noexcept { return label.find(c) != std::u32string_view::npos; }

// Maps one label, or one run of a label, without splitting it further.
int map_once(std::u32string_view label, int flags, Label& out) {
  int rc = idn2_map(label, flags | IDN2_NONTRANSITIONAL, out);
  if (rc != IDN2_DISALLOWED) return rc;
  // Transitional processing differs from nontransitional only for the deviation characters. It
  // removes ZWJ and ZWNJ, whose CONTEXTJ rules it then cannot check, so a label with those stays
  // refused (NOTE: a label holding both a joiner and an IDNA2008-disallowed symbol is refused).
  if (contains(label, 0x200C) || contains(label, 0x200D)) return rc;
  // It maps U+00DF and U+03C2 to "ss" and U+03C3; they go in as a stand-in that is like them
  // (Bidi_Class L, joining type U, composes with nothing) and maps to itself, and come back out in
  // the same order. A stand-in that the label already produces would be ambiguous; try another.
  std::vector<char32_t> deviations;
  for (char32_t c : label)
    if (c == 0x00DF || c == 0x03C2) deviations.push_back(c);
  for (char32_t stand_in : {U'\u0138', U'\u0238', U'\u0239'}) {
    Label substituted(label);
    std::replace_if(substituted.begin(), substituted.end(), [](char32_t c) { return c == 0x00DF || c == 0x03C2; }, stand_in);
    rc = idn2_map(substituted, flags | IDN2_TRANSITIONAL, out);
    if (rc != IDN2_OK || deviations.empty()) return rc;
    if (static_cast<std::size_t>(std::count(out.begin(), out.end(), stand_in)) != deviations.size()) continue;
    std::size_t next = 0;
    for (char32_t& c : out)
      if (c == stand_in) c = deviations[next++];
    return IDN2_OK;
  }
  return IDN2_DISALLOWED;
}

bool is_length_or_hyphen_refusal(int rc) noexcept {
  return rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND || rc == IDN2_TOO_BIG_LABEL || rc == IDN2_TOO_BIG_DOMAIN ||
         rc == IDN2_PUNYCODE_BIG_OUTPUT;
}

// Code points that map to U+002D HYPHEN-MINUS (small and fullwidth hyphen-minus).
bool maps_to_hyphen(char32_t c) noexcept { return c == '-' || c == 0xFE63 || c == 0xFF0D; }

// Maps a label that libidn2 refused only for its hyphens or its length. The runs are cut where
// nothing of UTS #46 looks across the cut: at ASCII code points (which are starters that never
// compose with what precedes them and have joining type U), keeping an ASCII code point together
// with the non-ASCII run that follows it so that compositions such as "e" + U+0301 stay whole.
// Hyphens and ASCII code points are mapped here; each non-ASCII run goes to libidn2 alone.
// A run that does not start the label may begin with a combining mark or fail the per-label Bidi
// rule on its own; it is then mapped between two stand-ins of the same direction, which map to
// themselves and never compose or join, and the stand-ins are taken off again. The Bidi rule of
// the whole label is checked afterwards by passes_bidi_check.
std::expected<Label, std::string> map_in_runs(std::u32string_view label, int flags) {
  Label out;
  std::size_t i = 0;
  while (i < label.size()) {
    char32_t c = label[i];
    bool starts_run = c >= 0x80 && !maps_to_hyphen(c);
    if (c < 0x80 && c != '-' && i + 1 < label.size() && label[i + 1] >= 0x80 && !maps_to_hyphen(label[i + 1]))
      starts_run = true;
    if (!starts_run) {
      out.push_back(maps_to_hyphen(c) ? U'-' : ascii_lower(c));
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < label.size() && label[end] >= 0x80 && !maps_to_hyphen(label[end])) ++end;
    std::u32string_view run = label.substr(i, end - i);
    Label mapped;
    int rc = map_once(run, flags, mapped);
    if (rc == IDN2_LEADING_COMBINING || rc == IDN2_BIDI) {
      const char32_t stand_in = is_rtl_label(run) ? U'\u05D0' : U'\u4E00';  // HEBREW ALEF, CJK ONE
      const bool before = i > 0;
      Label wrapped;
      if (before) wrapped.push_back(stand_in);
      wrapped.append(run);
      wrapped.push_back(stand_in);
      rc = (rc == IDN2_LEADING_COMBINING && !before) ? rc : map_once(wrapped, flags, mapped);
      if (rc == IDN2_OK) {
        if (mapped.size() < (before ? 2u : 1u) || mapped.back() != stand_in || (before && mapped.front() != stand_in))
          return std::unexpected("label \"" + to_utf8(label) + "\" cannot be mapped");
        mapped.pop_back();
        if (before) mapped.erase(mapped.begin());
      }
    }
    if (rc != IDN2_OK)
      return std::unexpected("label \"" + to_utf8(label) + "\" is not valid: " + idn2_strerror(rc));
    out += mapped;
    i = end;
  }
  return out;
}

// UTS #46 Map, Normalize and per-label validity for one label that holds non-ASCII code points.
std::expected<Label, std::string> map_label(std::u32string_view label, int flags) {
  Label mapped;
  int rc = map_once(label, flags, mapped);
  if (rc == IDN2_OK) return mapped;
  if (is_length_or_hyphen_refusal(rc)) return map_in_runs(label, flags);
  return std::unexpected("label \"" + to_utf8(label) + "\" is not valid: " + idn2_strerror(rc));
}

// UTS #46 processing of one label (split off at the full stops): the mapped label, with an
// A-label decoded to its U-label.
std::expected<Label, std::string> process_label(std::u32string_view raw, int flags) {
  Label label;
  if (is_ascii_label(raw)) {
    // ASCII maps to itself except for upper case, and every ASCII code point is valid here.
    label.resize(raw.size());
    std::transform(raw.begin(), raw.end(), label.begin(), ascii_lower);
  } else {
    auto mapped = map_label(raw, flags);
    if (!mapped) return mapped;
    label = std::move(*mapped);
    // libidn2 hands back an A-label, and when the label maps to an A-label ("xn--" in fullwidth
    // letters, or with an ignored code point in it) it passes it on without checking the U-label
    // inside. Mapping the result again checks it: a valid label maps to itself. Only a label with
    // two code points that map to '-' can map to "xn--", so only those pay for the second lookup.
    if (!is_ascii_label(label) && std::count_if(raw.begin(), raw.end(), maps_to_hyphen) >= 2) {
      auto again = map_label(label, flags);
      if (!again || *again != label) return std::unexpected("label \"" + to_utf8(raw) + "\" does not map to a valid label");
    }
  }
  if (!starts_with_ace_prefix(label)) return label;

  // UTS #46, Convert/Validate, step for labels starting with "xn--". libidn2 turns such a label
  // with non-ASCII code points into an A-label of its own, but when the label was mapped run by
  // run it arrives here as it is.
  if (!is_ascii_label(label)) return std::unexpected("label \"" + to_utf8(label) + "\" starts with \"xn--\" but is not ASCII");
  std::string ascii(label.begin() + 4, label.end());
  auto decoded = punycode_decode(ascii);
  if (!decoded) return std::unexpected("label \"xn--" + ascii + "\" is not valid Punycode: " + decoded.error());
  if (decoded->empty() || is_ascii_label(*decoded))
    return std::unexpected("label \"xn--" + ascii + "\" does not encode a non-ASCII label");
  if (starts_with_ace_prefix(*decoded)) return std::unexpected("label \"xn--" + ascii + "\" encodes an A-label");
  auto remapped = map_label(*decoded, flags);
  if (!remapped) return std::unexpected("label \"xn--" + ascii + "\": " + remapped.error());
  if (*remapped != *decoded) return std::unexpected("label \"xn--" + ascii + "\" does not encode a valid U-label");
  return std::move(*decoded);
}

// The checks that beStrict adds: CheckHyphens and UseSTD3ASCIIRules on the labels (libidn2 does
// the non-ASCII part of the latter), and VerifyDnsLength on the result.
std::expected<void, std::string> check_strict_labels(std::span<const Label> labels) {
  for (const Label& label : labels) {
    if (!label.empty() && (label.front() == '-' || label.back() == '-'))
      return std::unexpected("a label starts or ends with a hyphen");
    if (label.size() >= 4 && label[2] == '-' && label[3] == '-')
      return std::unexpected("a label has hyphens in its third and fourth positions");
    for (char32_t c : label)
      if (c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
        return std::unexpected("a label has an ASCII code point other than a letter, digit or hyphen");
  }
  return {};
}

std::expected<void, std::string> verify_dns_length(std::string_view ascii) {
  if (!ascii.empty() && ascii.back() == '.') ascii.remove_suffix(1);  // the root label
  if (ascii.empty() || ascii.size() > 253) return std::unexpected("the domain is empty or longer than 253 octets");
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = ascii.find('.', start);
    std::size_t length = (dot == std::string_view::npos ? ascii.size() : dot) - start;
    if (length == 0 || length > 63) return std::unexpected("a label is empty or longer than 63 octets");
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

bool is_full_stop(char32_t c) noexcept { return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

std::string forbidden_code_point_error(char c) {
  std::string error = "the domain has a forbidden code point";
  if (c > 0x20 && c < 0x7F) error += std::string(" '") + c + "'";
  return error;
}

std::expected<void, std::string> full_to_ascii(std::string_view domain, bool be_strict, std::string& out) {
  const std::size_t begin = out.size();
  // ASCII code points map to themselves, lower-cased, and are copied into A-labels as they are,
  // so a forbidden one fails the domain whatever the rest is. Refusing it here also keeps NUL
  // away from libidn2, which takes NUL-terminated strings.
  for (char c : domain)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::unexpected(forbidden_code_point_error(c));
  std::u32string code_points;
  if (!decode_utf8(domain, code_points)) return std::unexpected("the domain is not valid UTF-8");
  // map_once adds the processing option.
  int flags = IDN2_NO_ALABEL_ROUNDTRIP;
  if (be_strict) flags |= IDN2_USE_STD3_ASCII_RULES;

  // UTS #46 splits after mapping; of what maps to U+002E only the full stops are not disallowed,
  // so splitting at them first gives the same labels.
  std::vector<Label> labels;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= code_points.size(); ++i) {
    if (i < code_points.size() && !is_full_stop(code_points[i])) continue;
    auto label = process_label(std::u32string_view(code_points).substr(start, i - start), flags);
    if (!label) return std::unexpected(label.error());
    labels.push_back(std::move(*label));
    start = i + 1;
  }
  if (!passes_bidi_check(labels)) return std::unexpected("the domain breaks the Bidi rule");
  if (be_strict) {
    auto strict = check_strict_labels(labels);
    if (!strict) return strict;
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back('.');
    if (is_ascii_label(labels[i])) {
      out.append(labels[i].begin(), labels[i].end());
      continue;
    }
    auto encoded = punycode_encode(labels[i]);
    if (!encoded) return std::unexpected(encoded.error());
    out += "xn--";
    out += *encoded;
  }
  if (be_strict) return verify_dns_length(std::string_view(out).substr(begin));
  return {};
}

// The URL Standard allows this shortcut: with beStrict false, an ASCII domain none of whose
// labels starts with "xn--" comes out of ToASCII lower-cased and otherwise unchanged.
bool takes_ascii_shortcut(std::string_view domain) noexcept {
  if (!is_ascii(domain)) return false;
  for (std::size_t start = 0; start <= domain.size();) {
    std::string_view rest = domain.substr(start);
    if (rest.size() >= 4 && (rest[0] | 0x20) == 'x' && (rest[1] | 0x20) == 'n' && rest[2] == '-' && rest[3] == '-')
      return false;
    std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::expected<void, std::string> append_domain_to_ascii(std::string_view domain, bool be_strict, std::string& out) {
  const std::size_t begin = out.size();
  if (!be_strict && takes_ascii_shortcut(domain)) {
    for (char c : domain) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
  } else {
    auto result = full_to_ascii(domain, be_strict, out);
    if (!result) {
      out.resize(begin);
      return result;
    }
  }
  std::string_view ascii = std::string_view(out).substr(begin);
  if (ascii.empty()) return std::unexpected("the domain is empty");
  for (char c : ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      out.resize(begin);
      return std::unexpected(forbidden_code_point_error(c));
    }
  }
  return {};
}

}  // namespace detail

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string out;
  auto result = detail::append_domain_to_ascii(domain, be_strict, out);
  if (!result) return std::unexpected(result.error());
  return out;
}

}  // namespace glintmere::url
