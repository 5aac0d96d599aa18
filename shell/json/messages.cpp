/*
 * Builds the error texts that readers return, each from describe plus a fixed phrase. describe
 * writes the value back through to_json_text, so a string is shown quoted and escaped. An array or
 * object is named only by its kind and is never written out.
 */
#include "shell/json/messages.hpp"

#include "shell/json/write.hpp"

namespace glintmere::json {

std::string describe(const nlohmann::json& value) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return "boolean `" + to_json_text(value) + "`";
    case Kind::number_integer:
    case Kind::number_unsigned:
      return "integer `" + to_json_text(value) + "`";
    case Kind::number_float:
      return "floating point `" + to_json_text(value) + "`";
    case Kind::string:
      return "string " + to_json_text(value);
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
    case Kind::binary:
      return "byte array";
    case Kind::discarded:
      break;
  }
  return "discarded value";
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

// Picks the count wording from the span: min 2 and max 2 give "2 elements", 1 and 2 give "1 or 2
// elements", and 0 and 3 give "0 to 3 elements". The noun is singular only when max is 1, so 0 and
// 1 give "0 or 1 element".
std::string record_length_expectation(std::string_view name, std::size_t min, std::size_t max) {
  std::string counts = std::to_string(min);
  if (max == min + 1) {
    counts += " or " + std::to_string(max);
  } else if (max != min) {
    counts += " to " + std::to_string(max);
  }
  return "struct " + std::string(name) + " with " + counts + (max == 1 ? " element" : " elements");
}

std::string integer_expectation(std::string_view min, std::string_view max) {
  return "an integer from " + std::string(min) + " to " + std::string(max);
}

}  // namespace glintmere::json
