#pragma once
// What the parser and the origin code need beyond the public Url: scheme kinds, default ports,
// and write access to a Url's href and offsets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace glintmere::url::detail {

// not_special first: a Url's offsets start out with the zero value.
enum class SchemeKind : std::uint8_t { not_special, http, https, ws, wss, ftp, file };

SchemeKind scheme_kind(std::string_view scheme) noexcept;
// The default port of a special scheme; none for file and non-special schemes.
std::optional<std::uint16_t> default_port(SchemeKind kind) noexcept;

struct UrlAccess {
  using Offsets = Url::Offsets;
  static constexpr std::uint32_t kAbsent = Url::kAbsent;

  static std::string& href(Url& url) noexcept { return url.href_; }
  static Offsets& offsets(Url& url) noexcept { return url.o_; }
  static const Offsets& offsets(const Url& url) noexcept { return url.o_; }
};

}  // namespace glintmere::url::detail
