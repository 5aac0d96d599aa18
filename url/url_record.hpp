#pragma once
// The URL record the parser fills (URL Standard, "URL record"), before it is serialized into a Url.
// The path is kept serialized: a list path ["a", "b"] is "/a/b", the empty list is "", and [""]
// is "/"; an opaque path is its text. Strings keep their capacity across parses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace glintmere::url::detail {

enum class SchemeKind : std::uint8_t { not_special, http, https, ws, wss, ftp, file };

SchemeKind scheme_kind(std::string_view scheme) noexcept;
// The default port of a special scheme; none for file and non-special schemes.
std::optional<std::uint16_t> default_port(SchemeKind kind) noexcept;

struct UrlRecord {
  std::string scheme;
  SchemeKind kind = SchemeKind::not_special;
  std::string username;
  std::string password;
  HostKind host_kind = HostKind::none;
  std::string host;  // serialized
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string path;
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;

  bool is_special() const noexcept { return kind != SchemeKind::not_special; }
  void set_scheme(std::string_view text) {
    scheme.assign(text);
    kind = scheme_kind(scheme);
  }
  void clear() noexcept {
    scheme.clear();
    kind = SchemeKind::not_special;
    username.clear();
    password.clear();
    host_kind = HostKind::none;
    host.clear();
    port.reset();
    opaque_path = false;
    path.clear();
    has_query = false;
    query.clear();
    has_fragment = false;
    fragment.clear();
  }
};

// Reads a Url's components as a record's parts, and builds a Url from a record.
struct UrlAccess {
  static std::optional<std::string_view> query(const Url& url) noexcept;     // without '?'
  static std::optional<std::string_view> fragment(const Url& url) noexcept;  // without '#'
  static Url serialize(const UrlRecord& record);
};

}  // namespace glintmere::url::detail
