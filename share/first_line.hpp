#pragma once
// The first line of a text, as a subject is taken from a title or a text.
#include <optional>
#include <string>

namespace glintmere::share {

// The text up to its first line break (U+000A to U+000D, U+0085, U+2028, U+2029), trimmed of white
// space at both ends; none when that leaves nothing or there is no text.
std::optional<std::string> FirstLine(const std::optional<std::string>& text);

}  // namespace glintmere::share
