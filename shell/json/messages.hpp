#pragma once
// The wording of the reader's type, range and shape errors, in the style of serde_json, so that
// every reader of outside input explains a rejected value the same way.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace glintmere::json {

// What a value is, as the messages name it: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"a\"" (the text as a JSON string), "sequence", "map".
std::string describe(const nlohmann::json& value);

// "invalid type: <describe(value)>, expected <expected>"
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// "invalid value: <describe(value)>, expected <expected>"
std::string invalid_value(const nlohmann::json& value, std::string_view expected);

// "invalid length <length>, expected <expected>"
std::string invalid_length(std::size_t length, std::string_view expected);

// "missing field `<key>`"
std::string missing_field(std::string_view key);

// "struct <name> with 2 elements", "... with 1 or 2 elements", "... with 0 to 3 elements"
std::string record_length_expectation(std::string_view name, std::size_t min, std::size_t max);

// "an integer from <min> to <max>"
std::string integer_expectation(std::string_view min, std::string_view max);

}  // namespace glintmere::json
