#pragma once
// The strict JSON parser: every JSON text that comes from outside the program goes through here.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace glintmere::json {

// Parses one JSON text (RFC 8259) into a value, or gives a readable error text.
//
// Stricter than nlohmann's own parser:
// - a key given twice in one object, at any depth, is an error ("duplicate field `name` at line 1
//   column 16" for {"name":1,"name":2}, placed at the end of the second key), even when the two
//   spellings differ only by escapes ("a" and "\u0061");
// - only white space (space, tab, line feed, carriage return) may follow the value ("trailing
//   characters at line 1 column 7"); a byte order mark, comments and other white space are errors;
// - a number beyond the range of a double, such as 1e400, is an error ("number out of range"); one
//   too small for a double, such as 1e-400, reads as 0.0;
// - arrays and objects nest at most 128 deep ("recursion limit exceeded"), so that no later
//   recursive walk over the value can exhaust the stack.
// Empty input or input that stops early gives "EOF while parsing a value" (or "a list", "an
// object" when it stops inside one).
//
// Positions in messages are 1-based lines (counted by line feeds) and byte columns within the line,
// pointing at the byte that showed the fault; at the end of input the column is the length of the
// last line, so empty input is "line 1 column 0".
//
// Integers keep their JSON spelling's kind: a text without fraction or exponent within 64 bits is
// an integer (unsigned when not negative), anything else a double. Strings hold valid UTF-8.
//
// Never throws. Safe from any thread; keeps no state between calls.
std::expected<nlohmann::json, std::string> parse(std::string_view text);

}  // namespace glintmere::json
