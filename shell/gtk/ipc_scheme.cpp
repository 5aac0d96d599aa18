#include "shell/gtk/ipc_scheme.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "shell/app_core.hpp"
#include "shell/asset_lookup.hpp"
#include "shell/authority.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/ipc_reply_sink.hpp"
#include "shell/gtk/scheme_response.hpp"
#include "shell/json/parse.hpp"

namespace glintmere::shell::gtk {
namespace {

// A page can send a large file's bytes through the channel; anything beyond this is refused rather
// than held in memory.
constexpr std::size_t kMaxBody = 64u << 20;
constexpr gsize kChunk = 64u << 10;

// A call whose body is still being read.
struct PendingCall {
  Engine* engine = nullptr;
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> stream;
  std::string command;
  std::string origin;
  std::string window_label;
  bool raw_bytes = false;
  std::vector<std::uint8_t> body;
};

void refuse(WebKitURISchemeRequest* request, guint status, const std::string& origin, const std::string& why) {
  SchemeResponse response = text_response(status, why);
  if (!origin.empty()) response.headers = ipc_answer_headers(origin);
  finish_scheme_request(request, std::move(response));
}

void dispatch(std::unique_ptr<PendingCall> call) {
  auto core = call->engine->core.lock();
  if (!core) return refuse(call->request.get(), 503, call->origin, "the program is ending");

  InvokeBody body;
  if (call->raw_bytes) {
    body = std::move(call->body);
  } else if (call->body.empty()) {
    body = nlohmann::json::object();
  } else {
    auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(call->body.data()), call->body.size()));
    if (!parsed) return refuse(call->request.get(), 400, call->origin, "invalid arguments: " + parsed.error());
    body = std::move(*parsed);
  }
  auto sink = std::make_shared<IpcReplySink>(std::move(call->request), call->origin);
  InvokeRequest request{std::move(call->command), std::move(body), Resolver(std::move(sink)),
                        std::move(call->window_label), std::move(call->origin)};
  dispatch_invoke(core, std::move(request));
}

void read_next_chunk(std::unique_ptr<PendingCall> call);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!chunk) {
    std::string why = std::string("cannot read the request: ") + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return refuse(call->request.get(), 400, call->origin, why);
  }
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
  if (size == 0) {
    g_bytes_unref(chunk);
    return dispatch(std::move(call));
  }
  if (call->body.size() + size > kMaxBody) {
    g_bytes_unref(chunk);
    return refuse(call->request.get(), 413, call->origin, "the request is larger than 64 MiB");
  }
  call->body.insert(call->body.end(), bytes, bytes + size);
  g_bytes_unref(chunk);
  read_next_chunk(std::move(call));
}

// Takes in what the body stream holds without waiting for it. WebKit hands the body over already in
// memory, so this normally reads all of it at once and spares the call a main-loop turn per chunk
// (two for a small body: its bytes, then the end). Returns the call when the rest must be waited for,
// nothing when the call has been dispatched or refused.
std::unique_ptr<PendingCall> read_ready_body(std::unique_ptr<PendingCall> call) {
  GInputStream* stream = call->stream.get();
  if (!G_IS_POLLABLE_INPUT_STREAM(stream) || !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream)))
    return call;
  auto* pollable = G_POLLABLE_INPUT_STREAM(stream);
  // Read through a buffer of our own rather than into room made in the body: growing the body by a
  // chunk zero-fills 64 KiB on every call, for a few bytes of JSON.
  std::array<std::uint8_t, kChunk> chunk;
  for (;;) {
    // Up to one byte past the limit, so that a body of exactly the limit is taken and a longer one
    // is known to be longer.
    const std::size_t held = call->body.size();
    if (held > kMaxBody) {
      refuse(call->request.get(), 413, call->origin, "the request is larger than 64 MiB");
      return nullptr;
    }
    const std::size_t room = std::min<std::size_t>(kChunk, kMaxBody + 1 - held);
    GError* error = nullptr;
    const gssize got = g_pollable_input_stream_read_nonblocking(pollable, chunk.data(), room, nullptr, &error);
    if (got > 0) {
      call->body.insert(call->body.end(), chunk.data(), chunk.data() + got);
      continue;
    }
    if (got == 0) {
      dispatch(std::move(call));
      return nullptr;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
      g_error_free(error);
      return call;
    }
    std::string why = std::string("cannot read the request: ") + (error ? error->message : "unknown error");
    g_clear_error(&error);
    refuse(call->request.get(), 400, call->origin, why);
    return nullptr;
  }
}

void read_next_chunk(std::unique_ptr<PendingCall> call) {
  GInputStream* stream = call->stream.get();
  g_input_stream_read_bytes_async(stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk, call.release());
}

std::string header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

void answer_preflight(WebKitURISchemeRequest* request, const std::string& origin) {
  SchemeResponse response;
  response.status = 204;
  response.headers = ipc_answer_headers(origin);
  response.headers.emplace_back("Access-Control-Allow-Methods", "POST");
  response.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
  response.headers.emplace_back("Access-Control-Max-Age", "600");
  finish_scheme_request(request, std::move(response));
}

void receive_call(WebKitURISchemeRequest* request, gpointer data) {
  auto& engine = *static_cast<Engine*>(data);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  // The calling frame's origin, as WebKit states it: a page cannot set this header itself, so it is
  // the one thing here a page cannot forge. No origin, no call.
  const std::string origin = header(headers, "Origin");
  const SchemeTarget target = scheme_target(request, kAssetHost);
  if (!target.host_matches) return refuse(request, 404, origin, "no such endpoint");
  if (origin.empty()) return refuse(request, 403, origin, "the calling page's origin is unknown");

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string verb = method ? method : "";
  if (verb == "OPTIONS") return answer_preflight(request, origin);
  if (verb != "POST") return refuse(request, 405, origin, "commands are sent with POST");

  WebWindow* window = engine.find(webkit_uri_scheme_request_get_web_view(request));
  if (!window) return refuse(request, 403, origin, "the calling window is unknown");

  auto call = std::make_unique<PendingCall>();
  call->engine = &engine;
  call->request = retain(request);
  call->origin = origin;
  call->window_label = window->label;
  std::string_view path = target.path;
  if (path.starts_with('/')) path.remove_prefix(1);
  call->command = percent_decode(path);
  if (call->command.empty()) return refuse(request, 400, origin, "no command");

  // The rights are known before the payload: a call they refuse is answered without reading any of it.
  auto core = engine.core.lock();
  if (!core) return refuse(request, 503, origin, "the program is ending");
  if (auto refusal = refusal_by_rights(*core, call->command, call->window_label, origin))
    return IpcReplySink(std::move(call->request), origin).send(ErrorReply{std::move(*refusal)});

  std::string type = header(headers, "Content-Type");
  type = type.substr(0, type.find(';'));
  call->raw_bytes = type == "application/octet-stream";

  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return dispatch(std::move(call));
  call->stream = adopt(stream);
  call = read_ready_body(std::move(call));
  if (call) read_next_chunk(std::move(call));
}

}  // namespace

void register_ipc_scheme(Engine& engine) {
  const std::string scheme(kIpcScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(engine.web_context);
  // Secure, so https pages reach it without mixed-content blocking; CORS-enabled, so WebKit sends the
  // Origin header and applies the answer's Access-Control-Allow-Origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(engine.web_context, scheme.c_str(), receive_call, &engine, nullptr);
}

}  // namespace glintmere::shell::gtk
