#pragma once
// Answering a request of one of the shell's URI schemes with a full HTTP-like response.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace glintmere::shell::gtk {

struct SchemeResponse {
  guint status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Finishes `request` with `response`. Main thread.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response);

// A response whose body is `text` (UTF-8), of type "text/plain; charset=utf-8".
SchemeResponse text_response(guint status, const std::string& text);

// The path of the request's URL as written in it (percent escapes kept), and whether its host is `host`.
struct SchemeTarget {
  std::string path;
  bool host_matches = false;
};
SchemeTarget scheme_target(WebKitURISchemeRequest* request, std::string_view host);

}  // namespace glintmere::shell::gtk
