#include "shell/gtk/ipc_reply_sink.hpp"

#include <memory>

#include "shell/app.hpp"
#include "shell/gtk/main_queue.hpp"
#include "shell/gtk/scheme_response.hpp"

namespace glintmere::shell::gtk {
namespace {

SchemeResponse to_response(Reply reply, const std::string& origin) {
  SchemeResponse response;
  if (auto* json = std::get_if<JsonReply>(&reply)) {
    response.status = 200;
    response.content_type = "application/json";
    response.body.assign(json->json_text.begin(), json->json_text.end());
  } else if (auto* bytes = std::get_if<BytesReply>(&reply)) {
    response.status = 200;
    response.content_type = "application/octet-stream";
    response.body = std::move(bytes->bytes);
  } else {
    response = text_response(400, std::get<ErrorReply>(reply).message);
  }
  response.headers = ipc_answer_headers(origin);
  return response;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ipc_answer_headers(const std::string& origin) {
  return {{"Access-Control-Allow-Origin", origin}, {"Vary", "Origin"}, {"Cache-Control", "no-store"}};
}

IpcReplySink::IpcReplySink(GObjectPtr<WebKitURISchemeRequest> request, std::string origin)
    : request_(std::move(request)), origin_(std::move(origin)) {}

void IpcReplySink::send(Reply reply) {
  if (!request_) return;
  SchemeResponse response = to_response(std::move(reply), origin_);
  if (on_process_main_thread()) {
    finish_scheme_request(request_.get(), std::move(response));
    request_.reset();
    return;
  }
  // The request object is WebKit's and belongs to the main thread: carry it there whole, so that the
  // closure (destroyed there after it ran) also drops the last reference there. One allocation carries
  // it all: it is on the way of every task command's answer.
  struct Carried {
    GObjectPtr<WebKitURISchemeRequest> request;
    SchemeResponse response;
  };
  auto carried = std::make_shared<Carried>(Carried{std::move(request_), std::move(response)});
  queue_on_main([carried] { finish_scheme_request(carried->request.get(), std::move(carried->response)); });
}

}  // namespace glintmere::shell::gtk
