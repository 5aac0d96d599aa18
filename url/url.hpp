#pragma once
// Our WHATWG URL Standard implementation: the basic URL parser, the URL serializer, hosts, origins
// and the getters of the URL Standard's URL API.
//
// A Url keeps its serialization (href) in one string and the components as offsets into it, so
// every getter is a std::string_view into that string, valid while the Url lives and is unchanged.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace glintmere::url {

// What kind of host a URL has; `none` is the URL Standard's null host.
enum class HostKind : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

// An origin (HTML Standard): a tuple (scheme, host, port) or an opaque origin. Opaque origins are
// same origin only with themselves and their copies; every opaque origin made anew is distinct.
class Origin {
 public:
  static Origin tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port);
  static Origin opaque();  // a new opaque origin, distinct from every other

  bool is_opaque() const noexcept { return opaque_id_ != 0; }
  // "scheme://host[:port]" with the port only when it is not the scheme's default; "null" if opaque.
  std::string ascii_serialization() const;
  // Empty for an opaque origin. The host is in its serialized form (IPv6 in brackets).
  std::string_view scheme() const noexcept { return scheme_; }
  std::string_view host() const noexcept { return host_; }
  std::optional<std::uint16_t> port() const noexcept { return port_; }

  // Same origin.
  friend bool operator==(const Origin& a, const Origin& b) noexcept;

 private:
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::uint64_t opaque_id_ = 0;
};

namespace detail {
struct UrlAccess;
enum class SchemeKind : std::uint8_t;
}

class Url {
 public:
  Url();  // about:blank

  std::string_view href() const noexcept { return href_; }
  std::string_view protocol() const noexcept { return slice(0, o_.scheme_end + 1); }  // "https:"
  std::string_view scheme() const noexcept { return slice(0, o_.scheme_end); }        // "https"
  std::string_view username() const noexcept { return slice(o_.username_begin, o_.username_end); }
  std::string_view password() const noexcept { return slice(o_.password_begin, o_.password_end); }
  // hostname, then ":port" when the URL has a port; empty when the host is null.
  std::string_view host() const noexcept { return slice(o_.host_begin, o_.port_end); }
  std::string_view hostname() const noexcept { return slice(o_.host_begin, o_.host_end); }
  std::string_view port() const noexcept { return slice(o_.port_begin, o_.port_end); }
  std::optional<std::uint16_t> port_number() const noexcept;
  std::string_view pathname() const noexcept { return slice(o_.path_begin, o_.path_end); }
  // "?query" / "#fragment", or empty when the component is null or empty.
  std::string_view search() const noexcept;
  std::string_view hash() const noexcept;

  bool has_opaque_path() const noexcept { return o_.opaque_path; }
  HostKind host_kind() const noexcept { return o_.host_kind; }
  bool is_special() const noexcept;
  Origin origin() const;

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  friend struct detail::UrlAccess;

  static constexpr std::uint32_t kAbsent = UINT32_MAX;
  // Offsets into href_. Absent query and fragment are kAbsent; absent ranges are empty.
  struct Offsets {
    std::uint32_t scheme_end = 0;  // the ':' after the scheme
    std::uint32_t username_begin = 0, username_end = 0;
    std::uint32_t password_begin = 0, password_end = 0;
    std::uint32_t host_begin = 0, host_end = 0;
    std::uint32_t port_begin = 0, port_end = 0;  // port_end == host_end when there is no port
    std::uint32_t path_begin = 0, path_end = 0;
    std::uint32_t query_begin = kAbsent;     // the '?'
    std::uint32_t fragment_begin = kAbsent;  // the '#'
    std::int32_t port = -1;
    HostKind host_kind = HostKind::none;
    detail::SchemeKind scheme_kind{};  // not_special
    bool opaque_path = false;
    friend bool operator==(const Offsets&, const Offsets&) = default;
  };

  std::string_view slice(std::uint32_t begin, std::uint32_t end) const noexcept {
    return std::string_view(href_).substr(begin, end - begin);
  }

  std::string href_;
  Offsets o_;
};

// The basic URL parser followed by the URL serializer. With a base, input may be a relative
// reference. The error text says why the input is not a URL.
std::expected<Url, std::string> parse(std::string_view input, const Url* base = nullptr);

// The URL Standard's domain parser ("domain to ASCII"): UTS #46 ToASCII with CheckHyphens,
// UseSTD3ASCIIRules and VerifyDnsLength set to be_strict, CheckBidi and CheckJoiners set,
// nontransitional processing; without be_strict an ASCII domain is only lower-cased. Input is UTF-8.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace glintmere::url
