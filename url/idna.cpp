// The URL Standard's domain parser ("domain to ASCII"): an ASCII domain is lower-cased when
// beStrict is false; anything else goes through UTS #46 ToASCII with CheckBidi and CheckJoiners
// set, nontransitional processing, IgnoreInvalidPunycode unset, and CheckHyphens,
// UseSTD3ASCIIRules and VerifyDnsLength set to beStrict.
//
// UTS #46 processing is ours, over tables generated from the Unicode Character Database
// (url/generate_unicode_tables.py): Map, Normalize (NFC), Break at full stops, Convert/Validate
// each label against the validity criteria (UTS #46, section 4.1), then Punycode.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "url/bidi.hpp"
#include "url/idna.hpp"
#include "url/nfc.hpp"
#include "url/punycode.hpp"
#include "url/unicode_tables.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace glintmere::url {

namespace detail {

namespace {

using Label = std::u32string;

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr std::uint8_t kViramaClass = 9;

bool is_forbidden_domain_code_point(unsigned char c) noexcept {
  // Forbidden host code points, C0 controls, '%' and DEL (URL Standard, "Host miscellaneous").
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

bool starts_with_ace_prefix(std::u32string_view label) noexcept { return label.starts_with(U"xn--"); }

char32_t ascii_lower(char32_t c) noexcept { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::string describe(char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (char32_t v = c; v > 0 || digits.size() < 4; v >>= 4) digits.insert(digits.begin(), kHex[v & 15]);
  return "U+" + digits;
}

// UTS #46, section 4, steps 1 and 2: Map and Normalize. A disallowed code point fails the domain
// at once: the generator checks that no disallowed code point can be removed by NFC, so it would
// fail the validity criteria of its label later anyway.
std::expected<void, std::string> map_and_normalize(std::u32string_view domain, Label& mapped) {
  mapped.clear();
  mapped.reserve(domain.size());
  for (char32_t c : domain) {
    if (c < 0x80) {
      mapped.push_back(ascii_lower(c));
      continue;
    }
    IdnaEntry entry = idna_entry(c);
    switch (entry.status) {
      case IdnaStatus::valid:
      case IdnaStatus::deviation:  // nontransitional processing keeps the deviations
        mapped.push_back(c);
        break;
      case IdnaStatus::mapped:
        mapped.append(entry.mapping);
        break;
      case IdnaStatus::ignored:
        break;
      case IdnaStatus::disallowed:
        return std::unexpected("the domain has a disallowed code point " + describe(c));
    }
  }
  normalize_nfc(mapped);
  return {};
}

// RFC 5892, appendix A.1 and A.2 (CheckJoiners): a zero width joiner must follow a virama; a zero
// width non-joiner must follow a virama or sit between joining letters, as in
// (Joining_Type:{L,D})(Joining_Type:T)* ZWNJ (Joining_Type:T)*(Joining_Type:{R,D}).
bool passes_contextj(std::u32string_view label) noexcept {
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != kZeroWidthNonJoiner && label[i] != kZeroWidthJoiner) continue;
    if (i > 0 && combining_class(label[i - 1]) == kViramaClass) continue;
    if (label[i] == kZeroWidthJoiner) return false;
    std::size_t before = i;
    while (before > 0 && joining_type(label[before - 1]) == JoiningType::T) --before;
    if (before == 0) return false;
    JoiningType left = joining_type(label[before - 1]);
    if (left != JoiningType::L && left != JoiningType::D) return false;
    std::size_t after = i + 1;
    while (after < label.size() && joining_type(label[after]) == JoiningType::T) ++after;
    if (after == label.size()) return false;
    JoiningType right = joining_type(label[after]);
    if (right != JoiningType::R && right != JoiningType::D) return false;
  }
  return true;
}

// UTS #46, section 4.1, the criteria that do not depend on the flags being set (the hyphen and
// STD3 ones are in check_strict_labels, the Bidi one in passes_bidi_check). A label that came
// out of Map and Normalize is in NFC and holds only valid and deviation code points and no full
// stop; a label decoded from Punycode is checked for those too.
std::expected<void, std::string> check_label(std::u32string_view label, bool decoded) {
  if (label.empty()) return {};
  if (decoded) {
    if (!is_nfc(label)) return std::unexpected("label \"" + to_utf8(label) + "\" is not in NFC");
    for (char32_t c : label) {
      IdnaStatus status = c < 0x80 ? (c >= 'A' && c <= 'Z' ? IdnaStatus::mapped : IdnaStatus::valid) : idna_entry(c).status;
      if (c == '.' || (status != IdnaStatus::valid && status != IdnaStatus::deviation))
        return std::unexpected("label \"" + to_utf8(label) + "\" has a code point that is not valid, " + describe(c));
    }
    // Only CheckHyphens would refuse it otherwise, and a U-label must not look like an A-label.
    if (starts_with_ace_prefix(label)) return std::unexpected("label \"" + to_utf8(label) + "\" encodes an A-label");
  }
  if (is_mark(label.front())) return std::unexpected("label \"" + to_utf8(label) + "\" starts with a combining mark");
  if (!passes_contextj(label))
    return std::unexpected("label \"" + to_utf8(label) + "\" has a zero width joiner or non-joiner out of place");
  return {};
}

// UTS #46, section 4, step 4 (Convert/Validate) for a label that starts with "xn--": its
// U-label, which must be a valid label of its own.
std::expected<Label, std::string> decode_a_label(std::u32string_view label) {
  if (!is_ascii_label(label)) return std::unexpected("label \"" + to_utf8(label) + "\" starts with \"xn--\" but is not ASCII");
  std::string ascii(label.begin() + 4, label.end());
  auto decoded = punycode_decode(ascii);
  if (!decoded) return std::unexpected("label \"xn--" + ascii + "\" is not valid Punycode: " + decoded.error());
  if (decoded->empty() || is_ascii_label(*decoded))
    return std::unexpected("label \"xn--" + ascii + "\" does not encode a non-ASCII label");
  auto valid = check_label(*decoded, true);
  if (!valid) return std::unexpected("label \"xn--" + ascii + "\": " + valid.error());
  return std::move(*decoded);
}

// The checks that beStrict adds: CheckHyphens and UseSTD3ASCIIRules (on ASCII code points) on
// the labels, and VerifyDnsLength on the result.
std::expected<void, std::string> check_strict_labels(std::span<const std::u32string_view> labels) {
  for (std::u32string_view label : labels) {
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

// UTS #46 ToASCII. The working buffers are kept per thread, so a domain costs no allocation once
// they have grown to its size.
std::expected<void, std::string> to_ascii(std::string_view domain, bool be_strict, std::string& out) {
  const std::size_t begin = out.size();
  thread_local std::u32string code_points;
  thread_local Label mapped;
  thread_local Label decoded_labels;  // the U-labels of the A-labels, one after another
  thread_local std::vector<std::u32string_view> labels;
  // Where each label is: in mapped, or (decoded) in decoded_labels.
  struct Place {
    bool decoded;
    std::size_t offset, length;
  };
  thread_local std::vector<Place> places;
  if (!decode_utf8(domain, code_points)) return std::unexpected("the domain is not valid UTF-8");
  auto mapping = map_and_normalize(code_points, mapped);
  if (!mapping) return mapping;

  // Step 3, Break; step 4, Convert/Validate. Labels keep their Unicode form (A-labels decoded)
  // for the Bidi and strict checks.
  decoded_labels.clear();
  places.clear();
  std::u32string_view rest(mapped);
  for (;;) {
    std::size_t dot = rest.find(U'.');
    std::u32string_view label = rest.substr(0, dot);
    if (starts_with_ace_prefix(label)) {
      auto decoded = decode_a_label(label);
      if (!decoded) return std::unexpected(decoded.error());
      places.push_back({true, decoded_labels.size(), decoded->size()});
      decoded_labels += *decoded;
    } else {
      auto valid = check_label(label, false);
      if (!valid) return std::unexpected(valid.error());
      places.push_back({false, static_cast<std::size_t>(label.data() - mapped.data()), label.size()});
    }
    if (dot == std::u32string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  labels.clear();
  for (const Place& place : places)
    labels.push_back(std::u32string_view(place.decoded ? decoded_labels : mapped).substr(place.offset, place.length));
  if (!passes_bidi_check(labels)) return std::unexpected("the domain breaks the Bidi rule");
  if (be_strict) {
    auto strict = check_strict_labels(labels);
    if (!strict) return strict;
  }

  // ToASCII, step 3: Punycode for every label with non-ASCII code points.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back('.');
    if (is_ascii_label(labels[i])) {
      out.append(labels[i].begin(), labels[i].end());
      continue;
    }
    out += "xn--";
    auto encoded = append_punycode(labels[i], out);
    if (!encoded) return encoded;
  }
  if (be_strict) return verify_dns_length(std::string_view(out).substr(begin));
  return {};
}

}  // namespace

std::expected<void, std::string> append_domain_to_ascii(std::string_view domain, bool be_strict, std::string& out) {
  const std::size_t begin = out.size();
  if (!be_strict && is_ascii(domain)) {
    // The domain parser, step 5: an ASCII domain is only lower-cased, whatever ToASCII would say
    // of it (labels that are not valid A-labels included), as the web needs.
    for (char c : domain) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
  } else {
    auto result = to_ascii(domain, be_strict, out);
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
      std::string error = "the domain has a forbidden code point";
      if (c > 0x20 && c < 0x7F) error += std::string(" '") + c + "'";
      return std::unexpected(error);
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
