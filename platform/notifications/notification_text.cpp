#include "platform/notifications/notification_text.hpp"

#include "platform/unicode.hpp"

namespace glintmere::platform {

std::string bus_text(std::string_view text) {
  const std::string valid = valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

std::string markup_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // Numeric: servers that read the body as HTML rather than XML need not know "&apos;".
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string notification_body(std::string_view text, bool server_reads_markup) {
  std::string body = bus_text(text);
  return server_reads_markup ? markup_escaped(body) : body;
}

}  // namespace glintmere::platform
