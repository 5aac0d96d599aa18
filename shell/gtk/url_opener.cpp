#include "shell/gtk/url_opener.hpp"

#include <gio/gio.h>

namespace glintmere::shell::gtk {

std::expected<void, std::string> open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  // No launch context: the handler is another program, which takes the focus it is given by the desktop.
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string message = error ? error->message : "no application could open the URL";
  g_clear_error(&error);
  return std::unexpected(std::move(message));
}

}  // namespace glintmere::shell::gtk
