/*
 * Turns a SchemeResponse into WebKit's answer to a custom-scheme request, and reads a request's
 * host and path. finish_scheme_request moves the body into a GBytes that frees it, streams it from
 * memory, then sets the status, content type and headers before finishing the request;
 * text_response builds a plain-text response for it.
 */
#include "shell/gtk/scheme_response.hpp"

#include <libsoup/soup.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace glintmere::shell::gtk {

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  // Read before the move below, which leaves response.body empty.
  const gsize size = response.body.size();
  // The body lives on the heap until the GBytes free function deletes it, so the stream can read
  // it after this call returns.
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                             body);
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  // The stream keeps its own reference to the bytes.
  g_bytes_unref(bytes);

  auto answer = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(answer.get(), response.status, nullptr);
  if (!response.content_type.empty())
    webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Content-Type goes in first, so a Content-Type among response.headers follows it.
  if (!response.content_type.empty())
    soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers over
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

SchemeResponse text_response(guint status, const std::string& text) {
  SchemeResponse response;
  response.status = status;
  response.content_type = "text/plain; charset=utf-8";
  response.body.assign(text.begin(), text.end());
  return response;
}

SchemeTarget scheme_target(WebKitURISchemeRequest* request, std::string_view host) {
  SchemeTarget target;
  // G_URI_FLAGS_ENCODED keeps percent escapes in the path; an unparsable URL yields an empty path
  // and host_matches false.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return target;
  const char* uri_host = g_uri_get_host(uri);
  target.host_matches = uri_host && host == uri_host;
  target.path = g_uri_get_path(uri);
  g_uri_unref(uri);
  return target;
}

}  // namespace glintmere::shell::gtk
