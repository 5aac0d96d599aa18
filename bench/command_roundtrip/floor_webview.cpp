// floor_webview: the floor of the command round trip. One GTK 3 window holding one WebKitGTK 4.1
// web view that loads the given page and gives it the same kind of invoke function the program
// gives its pages: a POST of a JSON body to glintmere-ipc://localhost/<command>. The handler reads
// the body as the program's does, then answers at once: no command table, no dispatch, no task
// runtime, no origin check beyond answering to the caller's Origin. The answer is "null", or, for a
// command named in a `--reject <command>=<text>` option, the error the program gives: status 400
// with the text as "text/plain; charset=utf-8", so that an error answer is compared with an error
// answer.
//
//   floor_webview [--reject <command>=<text>]... <page URL>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 820;
constexpr char kScheme[] = "glintmere-ipc";
constexpr gsize kChunk = 64u << 10;

// Commands answered with an error, and the error's text.
std::map<std::string, std::string, std::less<>> rejected;

// The invoke function, reduced to its transport: the same fetch, method, headers and answer handling
// as the program's, so that WebKit does the same work for each call in both.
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

struct Call {
  WebKitURISchemeRequest* request = nullptr;
  GInputStream* stream = nullptr;
  std::string origin;
  std::string body;
  const std::string* error = nullptr;  // set: answer this error instead of null
};

void answer(WebKitURISchemeRequest* request, const std::string& origin, guint status, const char* type,
            const std::string& text, bool preflight) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  if (type) webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (type) soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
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

void finish(Call* call) {
  if (call->error)
    answer(call->request, call->origin, 400, "text/plain; charset=utf-8", *call->error, false);
  else
    answer(call->request, call->origin, 200, "application/json", "null", false);
  g_object_unref(call->request);
  if (call->stream) g_object_unref(call->stream);
  delete call;
}

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
  gsize size = 0;
  const auto* bytes = chunk ? static_cast<const char*>(g_bytes_get_data(chunk, &size)) : nullptr;
  if (size == 0) {
    if (chunk) g_bytes_unref(chunk);
    return finish(call);
  }
  call->body.append(bytes, size);
  g_bytes_unref(chunk);
  g_input_stream_read_bytes_async(call->stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk, call);
}

// As the program does: what the body stream already holds is read at once, without a main-loop turn;
// only the rest, if any, is waited for. True when the body has been read to its end.
bool read_ready_body(Call* call) {
  if (!G_IS_POLLABLE_INPUT_STREAM(call->stream) ||
      !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(call->stream)))
    return false;
  char buffer[kChunk];
  for (;;) {
    GError* error = nullptr;
    const gssize got = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(call->stream), buffer,
                                                                sizeof buffer, nullptr, &error);
    if (got > 0) {
      call->body.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (error) g_error_free(error);
    return got == 0;
  }
}

void receive_call(WebKitURISchemeRequest* request, gpointer) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  auto* call = new Call{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), nullptr, origin ? origin : "", {}};
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string(method) == "OPTIONS") {
    answer(request, call->origin, 204, nullptr, "", true);
    g_object_unref(call->request);
    delete call;
    return;
  }
  // The page's commands are plain names; no percent escapes to undo.
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with('/')) path.remove_prefix(1);
  if (auto found = rejected.find(path); found != rejected.end()) call->error = &found->second;
  call->stream = webkit_uri_scheme_request_get_http_body(request);
  if (!call->stream || read_ready_body(call)) return finish(call);
  g_input_stream_read_bytes_async(call->stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk, call);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* page = nullptr;
  bool usable = true;
  for (int i = 1; i < argc && usable; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--reject" && i + 1 < argc) {
      const std::string_view rule = argv[++i];
      const auto equals = rule.find('=');
      usable = equals != std::string_view::npos && equals != 0;
      if (usable) rejected.emplace(std::string(rule.substr(0, equals)), std::string(rule.substr(equals + 1)));
    } else {
      usable = !page && !arg.starts_with("--");
      page = argv[i];
    }
  }
  if (!usable || !page) {
    std::fprintf(stderr, "usage: floor_webview [--reject <command>=<text>]... <page URL>\n");
    return 2;
  }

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
  gtk_window_set_title(GTK_WINDOW(window), "Glintmere round-trip floor");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
