#pragma once
// How a command's outcome reaches the page's promise.
#include <expected>
#include <string>
#include <utility>

#include "shell/ipc.hpp"
#include "src/commands/command_names.hpp"

namespace glintmere {

inline shell::Reply null_reply() { return shell::JsonReply{"null"}; }
inline shell::Reply error_reply(std::string message) { return shell::ErrorReply{std::move(message)}; }
// null when the command's body succeeded, else its error text.
inline shell::Reply null_or_error(std::expected<void, std::string> done) {
  return done ? null_reply() : error_reply(std::move(done.error()));
}

// "{name} is not available in this build": the answer of a command whose feature this build lacks.
shell::Reply not_available(Command command);

// Settles the page's promise with `reply`: a JSON body, raw bytes, or the error text.
void send_reply(const shell::Resolver& resolver, shell::Reply reply);

}  // namespace glintmere
