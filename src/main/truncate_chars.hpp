#pragma once
// Shortening a text for places that show only so much of it (a notification's title and body).
#include <cstddef>
#include <string>
#include <string_view>

namespace glintmere {

// The first `max_chars` characters (Unicode code points) of a longer UTF-8 text followed by "…";
// a text of at most `max_chars` characters comes back unchanged. The cut never splits a code point,
// though it may split a sequence of code points that shows as one symbol (an emoji and its modifier).
std::string truncate_chars(std::string_view text, std::size_t max_chars);

}  // namespace glintmere
