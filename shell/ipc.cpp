#include "shell/ipc.hpp"

#include <atomic>
#include <utility>

namespace glintmere::shell {

struct Resolver::State {
  std::shared_ptr<ReplySink> sink;
  std::atomic<bool> answered{false};

  void send(Reply reply) {
    if (answered.exchange(true)) return;
    sink->send(std::move(reply));
  }
  ~State() {
    if (!answered.load() && sink) sink->send(ErrorReply{"the command ended without a reply"});
  }
};

Resolver::Resolver(std::shared_ptr<ReplySink> sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

void Resolver::resolve_json(std::string json_text) const { state_->send(JsonReply{std::move(json_text)}); }
void Resolver::resolve_bytes(Bytes bytes) const { state_->send(BytesReply{std::move(bytes)}); }
void Resolver::reject(std::string message) const { state_->send(ErrorReply{std::move(message)}); }
bool Resolver::answered() const { return state_->answered.load(); }

}  // namespace glintmere::shell
