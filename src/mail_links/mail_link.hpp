#pragma once
// Recognising the links that reach the program from outside: mailto: links and share hand-over links.
#include <optional>
#include <string>
#include <string_view>

#include "src/main/unicode_text.hpp"

namespace glintmere {

inline constexpr std::size_t kMaxMailLinkBytes = 32768;
inline constexpr std::string_view kShareScheme = "com.glintmere.desktop.share";

// The trimmed text itself (not the parser's serialization) when it is an absolute mailto: URL of at
// most kMaxMailLinkBytes bytes; none otherwise.
std::optional<std::string> parse_mailto_link(std::string_view text);

// The share id of a `com.glintmere.desktop.share:<share id>` link; none otherwise.
std::optional<std::string> parse_share_link(std::string_view text);

// A lower-case version 4 UUID's text form: 36 bytes, "-" at 8, 13, 18 and 23, 0-9 and a-f elsewhere.
bool is_share_id(std::string_view text);

}  // namespace glintmere
