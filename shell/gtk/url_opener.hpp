#pragma once
// The URL opener: a URL handed to the desktop's default handler for its scheme, through GIO.
#include <expected>
#include <string>

namespace glintmere::shell::gtk {

// Starts the default application for the URL's scheme (x-scheme-handler/<scheme> in the desktop's
// mimeapps.list) with the URL. Any thread.
std::expected<void, std::string> open_with_default_handler(const std::string& url);

}  // namespace glintmere::shell::gtk
