#pragma once
// What the parser and the origin code need beyond the public Url: scheme kinds and default ports
// (URL Standard, "Special scheme"), and write access to a Url's href and offsets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace glintmere::url::detail {

// not_special first: a Url's offsets start out with the zero value.
enum class SchemeKind : std::uint8_t { not_special, http, https, ws, wss, ftp, file };

// The kind of a lower-case scheme. Inline: the parser asks for every URL.
inline SchemeKind scheme_kind(std::string_view scheme) noexcept {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return SchemeKind::ws;
      break;
    case 3:
      if (scheme == "wss") return SchemeKind::wss;
      if (scheme == "ftp") return SchemeKind::ftp;
      break;
    case 4:
      if (scheme == "http") return SchemeKind::http;
      if (scheme == "file") return SchemeKind::file;
      break;
    case 5:
      if (scheme == "https") return SchemeKind::https;
      break;
    default:
      break;
  }
  return SchemeKind::not_special;
}

// The default port of a special scheme; none for file and non-special schemes.
inline std::optional<std::uint16_t> default_port(SchemeKind kind) noexcept {
  switch (kind) {
    case SchemeKind::http:
    case SchemeKind::ws:
      return 80;
    case SchemeKind::https:
    case SchemeKind::wss:
      return 443;
    case SchemeKind::ftp:
      return 21;
    case SchemeKind::file:
    case SchemeKind::not_special:
      break;
  }
  return std::nullopt;
}

struct UrlAccess {
  using Offsets = Url::Offsets;
  static constexpr std::uint32_t kAbsent = Url::kAbsent;

  static std::string& href(Url& url) noexcept { return url.href_; }
  static Offsets& offsets(Url& url) noexcept { return url.o_; }
  static const Offsets& offsets(const Url& url) noexcept { return url.o_; }
};

}  // namespace glintmere::url::detail
