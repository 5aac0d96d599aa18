#include "src/commands/command_input.hpp"

#include "shell/json/read.hpp"

namespace glintmere {

std::string invalid_args(std::string_view name, std::string_view key, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(name) + "`: " + std::string(message);
}

std::string missing_required_key(std::string_view name, std::string_view key) {
  return "command " + std::string(name) + " missing required key " + std::string(key);
}

std::string bytes_payload_for_key(std::string_view name, std::string_view key) {
  return "command " + std::string(name) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::expected<const nlohmann::json*, std::string> json_payload(const CommandCall& call, std::string_view key) {
  if (const auto* payload = std::get_if<nlohmann::json>(&call.body)) return payload;
  return std::unexpected(invalid_args(call.name, key, bytes_payload_for_key(call.name, key)));
}

std::expected<std::optional<std::size_t>, std::string> nullable_word_arg(const CommandCall& call,
                                                                         std::string_view key,
                                                                         std::span<const std::string_view> words) {
  auto text = nullable_arg<std::string>(call, key);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  // The reader's own wording for a text outside the list.
  auto index = json::read_word(nlohmann::json(**text), words);
  if (!index) return std::unexpected(invalid_args(call.name, key, index.error()));
  return *index;
}

}  // namespace glintmere
