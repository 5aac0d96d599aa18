#pragma once
// The text of appearance.json: how it is read and the exact bytes it is written as.
#include <expected>
#include <string>
#include <string_view>

#include "src/appearance/appearance.hpp"

namespace glintmere {

// Reads the file's text: JSON in UTF-8 with optional white space around the value, which is either
// - an object whose members "icon", "iconStyle" and "transparency" (exact keys, any order) must hold
//   strings; other members are skipped whatever they hold, a missing member keeps the default's
//   value, a key given twice refuses the file; or
// - an array of at most three strings: the icon, the style and the transparency, the ones left out
//   keeping the default's values.
// Anything else refuses the file with the reader's message. Values are not checked against the
// tables here (sanitize_appearance does that).
std::expected<Appearance, std::string> read_appearance_file(std::string_view text);

// The file as it is written: the brace alone on the first line, then "icon", "iconStyle" and
// "transparency" in that order, each on its own line indented by two spaces as `"key": "value"`,
// commas after all but the last, and the closing brace alone on the last line with no line feed
// after it. Values are escaped as JSON strings.
std::string appearance_file_text(const Appearance& look);

}  // namespace glintmere
