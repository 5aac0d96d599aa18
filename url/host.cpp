#include "url/host.hpp"

#include "url/char_class.hpp"
#include "url/idna.hpp"
#include "url/ip_address.hpp"
#include "url/percent_encode.hpp"

namespace glintmere::url::detail {

namespace {

bool is_forbidden_host_code_point(char c) noexcept {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

std::string describe(char c) {
  if (c > 0x20 && c < 0x7F) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto byte = static_cast<unsigned char>(c);
  return std::string("U+00") + kHex[byte >> 4] + kHex[byte & 15];
}

// URL Standard, opaque-host parser.
std::expected<HostKind, std::string> parse_opaque_host(std::string_view input, std::string& out) {
  const char* const end = input.data() + input.size();
  if (skip_class(input.data(), end, kOpaqueHostPlain) == end) {
    // Nothing forbidden and nothing to encode.
    out.append(input);
    return input.empty() ? HostKind::empty : HostKind::opaque;
  }
  for (char c : input)
    if (is_forbidden_host_code_point(c)) return std::unexpected("the host has a forbidden code point " + describe(c));
  append_percent_encoded(out, input, kC0ControlSet);
  return input.empty() ? HostKind::empty : HostKind::opaque;
}

// Step 7 of the host parser for the ASCII domain at out[begin..]: a domain that ends in a number
// is an IPv4 address or nothing.
std::expected<HostKind, std::string> finish_domain(std::string& out, std::size_t begin) {
  std::string_view result = std::string_view(out).substr(begin);
  if (!ends_in_a_number(result)) return HostKind::domain;
  auto address = parse_ipv4(result);
  out.resize(begin);
  if (!address) return std::unexpected(address.error());
  append_ipv4(out, *address);
  return HostKind::ipv4;
}

}  // namespace

std::expected<HostKind, std::string> parse_plain_domain(std::string_view input, std::string& out) {
  const std::size_t begin = out.size();
  out.resize(begin + input.size());
  copy_ascii_lower(out.data() + begin, input.data(), input.size());
  return finish_domain(out, begin);
}

std::expected<HostKind, std::string> parse_host(std::string_view input, bool is_opaque, std::string& out) {
  // Step 1: an IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected("the IPv6 address has no closing ']'");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    out.push_back('[');
    append_ipv6(out, *address);
    out.push_back(']');
    return HostKind::ipv6;
  }
  // Step 2.
  if (is_opaque) return parse_opaque_host(input, out);

  // Steps 4 to 6 for the common case: an ASCII domain without '%', which domain to ASCII only
  // lower-cases, and which needs no more checks if every byte is allowed as it stands.
  const char* const end = input.data() + input.size();
  if (!input.empty() && skip_class(input.data(), end, kDomainPlain | kUpper) == end) return parse_plain_domain(input, out);

  // Steps 4 to 6: percent-decode, then domain to ASCII. Invalid UTF-8 after decoding would become
  // U+FFFD, which domain to ASCII always refuses; decode_utf8 there refuses it directly.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    append_percent_decoded(decoded, input);
    domain = decoded;
  }
  const std::size_t begin = out.size();
  auto ascii = append_domain_to_ascii(domain, false, out);
  if (!ascii) return std::unexpected("invalid domain: " + ascii.error());

  return finish_domain(out, begin);
}

}  // namespace glintmere::url::detail
