#pragma once
// Unicode questions about UTF-8 texts from outside: white space at the ends and how many characters
// a text holds.
#include <cstddef>
#include <string_view>

namespace glintmere {

// Unicode's White_Space property, the whole list.
bool is_white_space(char32_t c);

// `text` without the Unicode White_Space code points at either end. Trimming stops at bytes that are
// not well-formed UTF-8.
std::string_view trim_white_space(std::string_view text);

// How many characters (Unicode scalar values) a well-formed UTF-8 text holds: its bytes that start a
// code point. For a text that is not well-formed the count is of lead and stray bytes alike.
std::size_t count_chars(std::string_view text);

}  // namespace glintmere
