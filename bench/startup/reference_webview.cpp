// reference_webview: the least a GTK 3 + WebKitGTK 4.1 program needs to show the built-in start page,
// as the yardstick for the desktop program's start-up time and memory.
//
// One 1280x820 window holding one web view; the three start-page files are served from the loader
// folder through the custom URI scheme glintmere://localhost/, and the page gets the same origin
// script the program gives it. Nothing else: no bus name, no single-instance guard, no window state,
// no command channel, no content policy, no persistent cookies.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "floor_window.hpp"

namespace {

constexpr char kScheme[] = "glintmere";
constexpr char kStartUrl[] = "glintmere://localhost/index.html";

const char* media_type(const std::string& path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  // Only the loader's own flat file names: nothing outside the folder can be named.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  gchar* bytes = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const std::string file = std::string(GLINTMERE_LOADER_DIR) + "/" + name;
  if (name.empty() || name.starts_with('.') || !g_file_get_contents(file.c_str(), &bytes, &size, &error)) {
    if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), media_type(name));
  g_object_unref(stream);
}

// The program's origin script, word for word, so that the page takes the same path in both.
std::string origin_script() {
  return std::string("if (location.protocol === '") + kScheme +
         ":' || location.hostname === 'localhost') window.__GLINTMERE_ORIGIN__ = \"" GLINTMERE_ORIGIN "\";";
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);

  glintmere::bench::run_floor_window("Glintmere reference", origin_script().c_str(),
                                     WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kStartUrl);
  return 0;
}
