// Origins (HTML Standard, "Origin"; URL Standard, "Origin" of a URL).
#include <atomic>
#include <charconv>

#include "url/url.hpp"
#include "url/parser.hpp"
#include "url/url_access.hpp"

namespace glintmere::url {

Origin Origin::tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port) {
  Origin origin;
  origin.scheme_ = std::move(scheme);
  origin.host_ = std::move(host);
  // A port that is the scheme's default is no port, as the URL parser makes it.
  origin.port_ = port == detail::default_port(detail::scheme_kind(origin.scheme_)) ? std::nullopt : port;
  return origin;
}

Origin Origin::opaque() {
  static std::atomic<std::uint64_t> next_id{1};
  Origin origin;
  origin.opaque_id_ = next_id.fetch_add(1, std::memory_order_relaxed);
  return origin;
}

std::string Origin::ascii_serialization() const {
  if (is_opaque()) return "null";
  std::string out;
  out.reserve(scheme_.size() + 3 + host_.size() + 6);
  out += scheme_;
  out += "://";
  out += host_;
  if (port_) {
    char digits[8];
    auto end = std::to_chars(digits, digits + sizeof digits, *port_).ptr;
    out.push_back(':');
    out.append(digits, end);
  }
  return out;
}

bool operator==(const Origin& a, const Origin& b) noexcept {
  if (a.is_opaque() || b.is_opaque()) return a.opaque_id_ == b.opaque_id_;
  return a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.port_ == b.port_;
}

// URL Standard, "origin" of a URL.
Origin Url::origin() const {
  switch (o_.scheme_kind) {
    case detail::SchemeKind::http:
    case detail::SchemeKind::https:
    case detail::SchemeKind::ws:
    case detail::SchemeKind::wss:
    case detail::SchemeKind::ftp:
      return Origin::tuple(std::string(scheme()), std::string(hostname()), port_number());
    case detail::SchemeKind::file:
      return Origin::opaque();  // the URL Standard leaves file: origins open and advises an opaque one
    case detail::SchemeKind::not_special:
      break;
  }
  if (scheme() == "blob") {
    // The origin of the URL in the path, when that is an http(s) URL. Its scheme, host and port
    // are all the origin needs, and nothing after them can make the parse fail, so the parse
    // stops there.
    Url inner;
    if (detail::run_basic_parser(pathname(), nullptr, inner, detail::ParseExtent::through_authority)) {
      auto kind = inner.o_.scheme_kind;
      if (kind == detail::SchemeKind::http || kind == detail::SchemeKind::https)
        return Origin::tuple(std::string(inner.scheme()), std::string(inner.hostname()), inner.port_number());
    }
  }
  return Origin::opaque();
}

}  // namespace glintmere::url
