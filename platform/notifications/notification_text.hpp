#pragma once
// Texts as the notification server receives them. Titles and bodies come from pages and from file
// names, so they may hold anything; the server must show them as they were written.
#include <string>
#include <string_view>

namespace glintmere::platform {

// `text` as a D-Bus string can carry it: valid UTF-8 without U+0000. Each invalid sequence and each
// NUL becomes U+FFFD, so nothing after a NUL is lost and the reader sees that something stood there.
std::string bus_text(std::string_view text);

// `text` escaped for a server that reads notification bodies as markup: "&", "<", ">", '"' and "'"
// become character references, so a tag or an entity in the text is shown, not obeyed.
std::string markup_escaped(std::string_view text);

// The body sent to a server: bus text, escaped when the server reads bodies as markup. A title is
// never markup: bus_text alone.
std::string notification_body(std::string_view text, bool server_reads_markup);

}  // namespace glintmere::platform
