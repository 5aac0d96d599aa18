#include "floor_window.hpp"

#include <libsoup/soup.h>

#include <string_view>

namespace glintmere::bench {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 820;
constexpr char kCommandScheme[] = "glintmere-ipc";
constexpr gsize kChunk = 64u << 10;

struct BodyRead {
  GInputStream* stream = nullptr;
  std::string body;
  std::function<void(std::string)> done;
};

void finish_read(BodyRead* read) {
  if (read->stream) g_object_unref(read->stream);
  auto done = std::move(read->done);
  std::string body = std::move(read->body);
  delete read;
  done(std::move(body));
}

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<BodyRead*>(data);
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
  gsize size = 0;
  const auto* bytes = chunk ? static_cast<const char*>(g_bytes_get_data(chunk, &size)) : nullptr;
  if (size == 0) {
    if (chunk) g_bytes_unref(chunk);
    return finish_read(read);
  }
  read->body.append(bytes, size);
  g_bytes_unref(chunk);
  g_input_stream_read_bytes_async(read->stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk, read);
}

// What the stream already holds, read at once. True when the body has been read to its end.
bool read_ready_body(BodyRead* read) {
  if (!G_IS_POLLABLE_INPUT_STREAM(read->stream) ||
      !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(read->stream)))
    return false;
  char buffer[kChunk];
  for (;;) {
    GError* error = nullptr;
    const gssize got = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(read->stream), buffer,
                                                                sizeof buffer, nullptr, &error);
    if (got > 0) {
      read->body.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (error) g_error_free(error);
    return got == 0;
  }
}

}  // namespace

void read_call_body(WebKitURISchemeRequest* request, std::function<void(std::string body)> done) {
  auto* read = new BodyRead{webkit_uri_scheme_request_get_http_body(request), {}, std::move(done)};
  if (!read->stream || read_ready_body(read)) return finish_read(read);
  g_input_stream_read_bytes_async(read->stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk, read);
}

const char kInvokeScript[] = R"js((() => {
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

void run_floor_window(const char* title, const char* script, WebKitUserContentInjectedFrames frames,
                      const char* page) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* user_script =
      webkit_user_script_new(script, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page);
  gtk_widget_show_all(window);
  gtk_main();
}

void register_command_scheme(WebKitURISchemeRequestCallback receive, gpointer data) {
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kCommandScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kCommandScheme);
  webkit_web_context_register_uri_scheme(context, kCommandScheme, receive, data, nullptr);
}

std::string call_origin(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin ? origin : "";
}

bool is_preflight(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  return method && std::string_view(method) == "OPTIONS";
}

std::string call_command(WebKitURISchemeRequest* request) {
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with('/')) path.remove_prefix(1);
  return std::string(path);
}

void answer_call(WebKitURISchemeRequest* request, const std::string& origin, guint status, const char* type,
                 GBytes* body, bool preflight) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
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

void answer_call(WebKitURISchemeRequest* request, const std::string& origin, guint status, const char* type,
                 const std::string& text) {
  GBytes* body = g_bytes_new(text.data(), text.size());
  answer_call(request, origin, status, type, body, false);
  g_bytes_unref(body);
}

void answer_preflight(WebKitURISchemeRequest* request, const std::string& origin) {
  GBytes* empty = g_bytes_new_static("", 0);
  answer_call(request, origin, 204, nullptr, empty, true);
  g_bytes_unref(empty);
}

}  // namespace glintmere::bench
