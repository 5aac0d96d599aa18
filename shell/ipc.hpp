#pragma once
// The command channel from a page to the program: what one call carries and how it is answered.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace glintmere::shell {

// The page's invoke function, as a script names it: `<kInvokeFunction>('command', {args})` returns a
// promise that the command's reply settles.
inline constexpr std::string_view kInvokeFunction = "window.__GLINTMERE_IPC__.invoke";

using Bytes = std::vector<std::uint8_t>;

// A call's payload: a JSON argument object (the usual case) or raw bytes.
using InvokeBody = std::variant<nlohmann::json, Bytes>;

// One answer to a page's promise: a JSON text the page receives parsed, raw bytes the page receives as
// an ArrayBuffer, or an error text the promise is rejected with.
struct JsonReply { std::string json_text; };
struct BytesReply { Bytes bytes; };
struct ErrorReply { std::string message; };
using Reply = std::variant<JsonReply, BytesReply, ErrorReply>;

// Where a reply goes. Implemented by the shell's transport; called at most once per call.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void send(Reply reply) = 0;
};

// Settles one page promise. Copies share one call; only the first answer counts, from any thread.
// A call whose every copy is dropped unanswered is rejected, so no page promise stays pending.
class Resolver {
 public:
  explicit Resolver(std::shared_ptr<ReplySink> sink);
  void resolve_json(std::string json_text) const;  // already-serialized JSON
  void resolve_bytes(Bytes bytes) const;
  void reject(std::string message) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct InvokeRequest {
  std::string command;
  InvokeBody body;
  Resolver resolver;
  std::string window_label;  // the calling web view's window
  std::string origin;        // the calling frame's origin (ASCII serialization)
};

}  // namespace glintmere::shell
