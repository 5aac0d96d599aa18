#pragma once
// Where the program's answer to one page call goes: the scheme request that carried the call.
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/ipc.hpp"

namespace glintmere::shell::gtk {

// The headers every answer of the command channel carries: the calling origin is allowed to read it,
// and nothing caches it.
std::vector<std::pair<std::string, std::string>> ipc_answer_headers(const std::string& origin);

// Finishes the request with the reply: 200 with the JSON text or the bytes, 400 with the error text.
// `send` may come from any thread; the request is finished on the main thread.
class IpcReplySink final : public ReplySink {
 public:
  IpcReplySink(GObjectPtr<WebKitURISchemeRequest> request, std::string origin);
  void send(Reply reply) override;

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
  std::string origin_;
};

}  // namespace glintmere::shell::gtk
