#pragma once
// Reading one named argument of a page command from the call's JSON payload.
//
// The caller owns the command's own texts: on std::nullopt from read_arg it writes
// "command {name} missing required key {key}", and it puts its
// "invalid args `{key}` for command `{name}`: " before a reader message. A payload that is not a
// JSON object has no keys, so every argument is missing from it. Keys other than the one asked for
// are never looked at.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/json/read.hpp"

namespace glintmere::json {

// A required argument: std::nullopt when `key` is missing, otherwise the value under it read as T
// (read.hpp), or the reader's message (so null is an error unless T is a std::optional).
template <class T>
std::expected<std::optional<T>, std::string> read_arg(const nlohmann::json& payload, std::string_view key) {
  const auto* members = payload.get_ptr<const nlohmann::json::object_t*>();
  if (members == nullptr) return std::nullopt;
  const auto found = members->find(key);
  if (found == members->end()) return std::nullopt;
  auto value = read<T>(found->second);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

// An argument that may be null: missing and null both give std::nullopt; any other value is read
// as T, or gives the reader's message.
template <class T>
std::expected<std::optional<T>, std::string> read_optional_arg(const nlohmann::json& payload,
                                                               std::string_view key) {
  auto value = read_arg<std::optional<T>>(payload, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::nullopt;
  return std::move(**value);
}

}  // namespace glintmere::json
