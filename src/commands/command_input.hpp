#pragma once
// Reading a command's named arguments from the page's call, with the texts the page receives when an
// argument is missing, of the wrong type, or sent as raw bytes.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/ipc.hpp"
#include "shell/json/args.hpp"

namespace glintmere {

// One call as the readers see it: the command's name and the page's payload.
struct CommandCall {
  std::string_view name;
  const shell::InvokeBody& body;
};

// "invalid args `{key}` for command `{name}`: {message}" — what the page's promise is rejected with.
std::string invalid_args(std::string_view name, std::string_view key, std::string_view message);

// "command {name} missing required key {key}"
std::string missing_required_key(std::string_view name, std::string_view key);

// "command {name} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_for_key(std::string_view name, std::string_view key);

// The JSON payload to read `key` from, or the whole argument error when the call sent raw bytes.
std::expected<const nlohmann::json*, std::string> json_payload(const CommandCall& call, std::string_view key);

// An argument that must be there and not null.
template <class T>
std::expected<T, std::string> required_arg(const CommandCall& call, std::string_view key) {
  auto payload = json_payload(call, key);
  if (!payload) return std::unexpected(std::move(payload.error()));
  auto value = json::read_arg<T>(**payload, key);
  if (!value) return std::unexpected(invalid_args(call.name, key, value.error()));
  if (!*value) return std::unexpected(invalid_args(call.name, key, missing_required_key(call.name, key)));
  return std::move(**value);
}

// An argument that may be null or left out; both give none.
template <class T>
std::expected<std::optional<T>, std::string> nullable_arg(const CommandCall& call, std::string_view key) {
  auto payload = json_payload(call, key);
  if (!payload) return std::unexpected(std::move(payload.error()));
  auto value = json::read_optional_arg<T>(**payload, key);
  if (!value) return std::unexpected(invalid_args(call.name, key, value.error()));
  return std::move(*value);
}

// A nullable argument that must be one of `words`: its index in `words`, or none.
std::expected<std::optional<std::size_t>, std::string> nullable_word_arg(const CommandCall& call,
                                                                         std::string_view key,
                                                                         std::span<const std::string_view> words);

}  // namespace glintmere
