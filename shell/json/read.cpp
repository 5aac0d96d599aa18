/*
 * Reads the scalar kinds that need no template: a string, a boolean, or a string chosen from a
 * fixed word list. Each refuses any other JSON type with the invalid_type wording.
 */
#include "shell/json/read.hpp"

namespace glintmere::json {

std::expected<std::string, std::string> read_string(const nlohmann::json& value) {
  if (const auto* text = value.get_ptr<const nlohmann::json::string_t*>()) return *text;
  return std::unexpected(invalid_type(value, "a string"));
}

std::expected<bool, std::string> read_bool(const nlohmann::json& value) {
  if (const auto* flag = value.get_ptr<const nlohmann::json::boolean_t*>()) return *flag;
  return std::unexpected(invalid_type(value, "a boolean"));
}

std::expected<std::size_t, std::string> read_word(const nlohmann::json& value,
                                                  std::span<const std::string_view> words) {
  const auto* text = value.get_ptr<const nlohmann::json::string_t*>();
  if (text == nullptr) return std::unexpected(invalid_type(value, "a string"));
  // Scans in list order, so a word listed twice gives its first index.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == *text) return i;
  }
  // Builds the expectation part of the message: with the words light and dark, the string blue
  // gives "unknown value `blue`, expected `light` or `dark`".
  std::string expected;
  if (words.empty()) {
    expected = "no value at all";
  } else if (words.size() == 1) {
    expected = "`" + std::string(words[0]) + "`";
  } else if (words.size() == 2) {
    expected = "`" + std::string(words[0]) + "` or `" + std::string(words[1]) + "`";
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += "`" + std::string(words[i]) + "`";
    }
  }
  return std::unexpected("unknown value `" + *text + "`, expected " + expected);
}

}  // namespace glintmere::json
