#include "src/commands/command_reply.hpp"

#include <variant>

namespace glintmere {

void send_reply(const shell::Resolver& resolver, shell::Reply reply) {
  if (auto* json = std::get_if<shell::JsonReply>(&reply)) {
    resolver.resolve_json(std::move(json->json_text));
  } else if (auto* bytes = std::get_if<shell::BytesReply>(&reply)) {
    resolver.resolve_bytes(std::move(bytes->bytes));
  } else {
    resolver.reject(std::move(std::get<shell::ErrorReply>(reply).message));
  }
}

}  // namespace glintmere
