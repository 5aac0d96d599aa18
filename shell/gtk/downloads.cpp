#include "shell/gtk/downloads.hpp"

#include <utility>

namespace glintmere::shell::gtk {
namespace {

// One download of a window that has a handler, from its start to its end. Kept by the download's
// destination handler, so it lives exactly as long as the download.
struct DownloadRecord {
  DownloadHandler handler;  // a copy: the window may close while the download runs
  std::string url;
  bool cancelled = false;  // the handler said no: nothing more is reported
  bool failed = false;
};

std::string request_uri(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// WebKit writes a download into "<destination>.wkdownload" and renames that onto the destination at
// the end. A file it finds under that name it renames to "~" or, when it is a link, writes through.
constexpr char kPartialSuffix[] = ".wkdownload";

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer data) {
  auto& record = *static_cast<DownloadRecord*>(data);
  // Where the web view would put it: the Downloads folder under the name the server or page suggests.
  const char* home = g_get_home_dir();
  std::filesystem::path proposed = std::filesystem::path(home ? home : "") / "Downloads" / (suggested_name ? suggested_name : "");
  DownloadEvent event = DownloadRequested{record.url, std::move(proposed), kPartialSuffix};
  const DownloadHandler handler = record.handler;
  if (!handler(event)) {
    record.cancelled = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  // The handler has created the destination for this download. Without leave to overwrite, WebKit
  // would fail on that file and then delete it, as it deletes any file it finds at a destination it
  // could not create; with it, it writes over the one file that is the download's own.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, std::get<DownloadRequested>(event).destination.c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) { static_cast<DownloadRecord*>(data)->failed = true; }

// WebKit sends "finished" after "failed" too, so this is the one end of every download.
void on_finished(WebKitDownload* download, gpointer data) {
  auto& record = *static_cast<DownloadRecord*>(data);
  if (record.cancelled) return;
  std::optional<std::filesystem::path> written;
  if (const char* destination = webkit_download_get_destination(download); destination && *destination)
    written = std::filesystem::path(destination);
  DownloadEvent event = DownloadFinished{record.url, std::move(written), !record.failed};
  const DownloadHandler handler = record.handler;
  handler(event);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const auto& engine = *static_cast<const Engine*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  const WebWindow* web = view ? engine.find(view) : nullptr;
  if (!web || !web->on_download) return;
  auto* record = new DownloadRecord{web->on_download, request_uri(download)};
  g_signal_connect_data(download, "decide-destination", G_CALLBACK(on_decide_destination), record,
                        [](gpointer data, GClosure*) { delete static_cast<DownloadRecord*>(data); }, GConnectFlags{});
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), record);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), record);
}

}  // namespace

void connect_downloads(Engine& engine) {
  g_signal_connect(engine.web_context, "download-started", G_CALLBACK(on_download_started), &engine);
}

}  // namespace glintmere::shell::gtk
