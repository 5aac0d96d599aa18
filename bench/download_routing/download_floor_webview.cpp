// download_floor_webview: the floor of routing a download. One GTK 3 window holding one WebKitGTK 4.1
// web view that loads the given page and leaves its downloads to WebKit's default handling (the
// suggested name in the desktop's Downloads folder); it prints "finished <path>" or "failed <path>"
// on standard output as each download ends.
//
//   download_floor_webview <page URL>

#include <gtk/gtk.h>

#include <cstdio>

#include "floor_window.hpp"

namespace {

void on_failed(WebKitDownload*, GError*, gpointer failed) { *static_cast<bool*>(failed) = true; }

// WebKit sends "finished" after "failed" too.
void on_finished(WebKitDownload* download, gpointer failed) {
  const char* destination = webkit_download_get_destination(download);
  std::printf("%s %s\n", *static_cast<bool*>(failed) ? "failed" : "finished", destination ? destination : "");
  std::fflush(stdout);
  delete static_cast<bool*>(failed);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* failed = new bool(false);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), failed);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), failed);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: download_floor_webview <page URL>\n");
    return 2;
  }
  g_signal_connect(webkit_web_context_get_default(), "download-started", G_CALLBACK(on_download_started), nullptr);
  glintmere::bench::run_floor_window("Glintmere download floor", "", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, argv[1]);
  return 0;
}
