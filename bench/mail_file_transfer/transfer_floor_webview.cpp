// transfer_floor_webview: the floor of handing a shared file's bytes to the page. One GTK 3 window
// holding one WebKitGTK 4.1 web view that loads the given page and gives it the same kind of invoke
// function the program gives its pages (a POST to glintmere-ipc://localhost/<command>). The handler
// holds the file's bytes in memory from the start and answers two commands at once:
//   take_mail_requests  while the file <ticket> exists: removes it and lists one waiting request with
//                       one file, a new id each time, as the program lists a share; otherwise []
//   read_mail_file      the bytes: 200 "application/octet-stream", a stream over the held bytes
// No command table, no task runtime, no file read per call. The ticket lets the harness hand over
// one file at a time, as it does to the program with a share folder and a launch.
//
//   transfer_floor_webview <file> <ticket> <page URL>

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 820;
constexpr char kScheme[] = "glintmere-ipc";

// The program's invoke function reduced to its transport, for a JSON argument object: the same fetch,
// headers and answer handling, so that WebKit does the same work for each call in both.
constexpr char kInvokeScript[] = R"js((() => {
  'use strict';
  const fetchCall = window.fetch.bind(window);
  function invoke(command, args) {
    return fetchCall('glintmere-ipc://localhost/' + encodeURIComponent(String(command)), {
      method: 'POST',
      body: JSON.stringify(args === undefined ? {} : args),
      headers: { 'Content-Type': 'application/json' },
      cache: 'no-store',
      credentials: 'omit',
    }).then((response) => {
      if (!response.ok) return response.text().then((text) => { throw text; });
      const kind = (response.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
      return kind === 'application/json' ? response.json() : response.arrayBuffer();
    }, (error) => { throw String(error && error.message !== undefined ? error.message : error); });
  }
  Object.defineProperty(window, '__GLINTMERE_IPC__', { value: Object.freeze({ invoke }) });
})();)js";

GBytes* held_file = nullptr;
std::string file_name;
const char* ticket = nullptr;
unsigned next_id = 1;

void answer(WebKitURISchemeRequest* request, const char* origin, guint status, const char* type, GBytes* body,
            bool preflight) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  if (type) webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (type) soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
  soup_message_headers_append(headers, "Vary", "Origin");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void answer_text(WebKitURISchemeRequest* request, const char* origin, guint status, const char* type,
                 const std::string& text) {
  GBytes* body = g_bytes_new(text.data(), text.size());
  answer(request, origin, status, type, body, false);
  g_bytes_unref(body);
}

// The request list as the program writes it for one share with one file, or none.
std::string waiting_requests() {
  if (g_unlink(ticket) != 0) return "[]";
  return R"([{"link":null,"subject":null,"body":null,"files":[{"id":"file-)" + std::to_string(next_id++) +
         R"(","name":")" + file_name + R"(","type":"application/octet-stream","size":)" +
         std::to_string(g_bytes_get_size(held_file)) + "}]}]";
}

// The argument bodies are a few bytes and not looked at: the request is answered as it arrives.
void receive_call(WebKitURISchemeRequest* request, gpointer) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* found = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* origin = found ? found : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) == "OPTIONS") {
    GBytes* empty = g_bytes_new_static("", 0);
    answer(request, origin, 204, nullptr, empty, true);
    g_bytes_unref(empty);
    return;
  }
  std::string_view command = webkit_uri_scheme_request_get_path(request);
  if (command.starts_with('/')) command.remove_prefix(1);
  if (command == "read_mail_file") return answer(request, origin, 200, "application/octet-stream", held_file, false);
  if (command == "take_mail_requests") return answer_text(request, origin, 200, "application/json", waiting_requests());
  answer_text(request, origin, 400, "text/plain; charset=utf-8", std::string(command) + " is not in the floor");
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: transfer_floor_webview <file> <ticket> <page URL>\n");
    return 2;
  }
  gchar* contents = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(argv[1], &contents, &size, &error)) {
    std::fprintf(stderr, "transfer_floor_webview: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  held_file = g_bytes_new_take(contents, size);
  gchar* base = g_path_get_basename(argv[1]);
  file_name = base;
  g_free(base);
  ticket = argv[2];

  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // As the program registers its channel: secure, and CORS-enabled so WebKit sends Origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, receive_call, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kInvokeScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Glintmere file hand-over floor");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[3]);
  gtk_widget_show_all(window);
  gtk_main();
  g_bytes_unref(held_file);
  return 0;
}
