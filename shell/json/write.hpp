#pragma once
// The JSON writers: compact text with exactly the bytes the program's files, replies and scripts
// promise, whatever the text inside.
//
// Escaping, the same everywhere: `"` and `\` get a reverse solidus; the control characters U+0000 to
// U+001F are written "\b", "\t", "\n", "\f", "\r" where JSON has that short form and "\u00xx"
// (lower-case hex) otherwise; every other character, U+007F and non-ASCII included, is written as
// its UTF-8 bytes; "/" is not escaped.
//
// A text that is not valid UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF) is still written as valid JSON: each byte that does not belong to a valid sequence is
// written as U+FFFD (EF BF BD), so "a\xC3(" becomes "a\uFFFD(" in UTF-8 bytes.
//
// None of these throws (short of running out of memory). Safe from any thread.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace glintmere::json {

// Appends `text` as a JSON string literal, quotes included.
void write_string(std::string& out, std::string_view text);

// `text` as a JSON string literal, quotes included.
std::string string_literal(std::string_view text);

// Appends `value` as compact JSON: no white space, object members in the value's own order (sorted
// by key for nlohmann::json, insertion order for nlohmann::ordered_json), strings escaped as above.
// Numbers are written as nlohmann writes them (integers in decimal, doubles in the shortest form
// that reads back to the same double, with ".0" when integral); a non-finite double, which JSON
// cannot hold, is written null. Binary values, which no JSON text produces, are written as
// nlohmann writes them; a discarded value (made only by nlohmann's parser callbacks) is written null.
void write_value(std::string& out, const nlohmann::json& value);
void write_value(std::string& out, const nlohmann::ordered_json& value);

// `value` as compact JSON text, as `write_value` writes it.
std::string to_json_text(const nlohmann::json& value);
std::string to_json_text(const nlohmann::ordered_json& value);

}  // namespace glintmere::json
