// The URL serializer (URL Standard, "URL serializing"), writing a record into a Url's one string
// and noting where each component starts and ends.
#include <charconv>

#include "url/url_record.hpp"

namespace glintmere::url::detail {

Url UrlAccess::serialize(const UrlRecord& record) {
  Url url;
  std::string& out = url.href_;
  Url::Offsets& o = url.o_;
  o = Url::Offsets{};

  char port_text[8];
  std::size_t port_length = 0;
  if (record.port) port_length = static_cast<std::size_t>(std::to_chars(port_text, port_text + sizeof port_text, *record.port).ptr - port_text);

  const bool has_host = record.host_kind != HostKind::none;
  const bool credentials = !record.username.empty() || !record.password.empty();
  // Step 3: a path that would read as an authority ("//x") gets "/." in front when there is no host.
  const bool dot_prefix = !has_host && !record.opaque_path && record.path.size() > 1 && record.path[0] == '/' &&
                          record.path[1] == '/';
  out.clear();
  out.reserve(record.scheme.size() + 1 + (has_host ? 2 : 0) + record.username.size() + record.password.size() + 2 +
              record.host.size() + 1 + port_length + 2 + record.path.size() + 1 + record.query.size() + 1 +
              record.fragment.size());

  auto here = [&out] { return static_cast<std::uint32_t>(out.size()); };
  out += record.scheme;
  o.scheme_end = here();
  out.push_back(':');
  o.username_begin = o.username_end = o.password_begin = o.password_end = here();
  if (has_host) {
    out += "//";
    o.username_begin = o.username_end = o.password_begin = o.password_end = here();
    if (credentials) {
      out += record.username;
      o.username_end = o.password_begin = o.password_end = here();
      if (!record.password.empty()) {
        out.push_back(':');
        o.password_begin = here();
        out += record.password;
        o.password_end = here();
      }
      out.push_back('@');
    }
  }
  o.host_begin = here();
  out += record.host;
  o.host_end = o.port_begin = o.port_end = here();
  if (record.port) {
    out.push_back(':');
    o.port_begin = here();
    out.append(port_text, port_length);
    o.port_end = here();
    o.port = *record.port;
  }
  if (dot_prefix) out += "/.";
  o.path_begin = here();
  out += record.path;
  o.path_end = here();
  if (record.has_query) {
    o.query_begin = here();
    out.push_back('?');
    out += record.query;
  }
  if (record.has_fragment) {
    o.fragment_begin = here();
    out.push_back('#');
    out += record.fragment;
  }
  o.host_kind = record.host_kind;
  o.opaque_path = record.opaque_path;
  return url;
}

}  // namespace glintmere::url::detail
