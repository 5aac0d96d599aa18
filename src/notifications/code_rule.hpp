#pragma once
// Which codes a notification offers to copy: short, visible ones (a sign-in code, a one-time
// password), never a text that could hide control characters.
#include <optional>
#include <string>

namespace glintmere {

inline constexpr std::size_t kMaxCodeChars = 64;

// The code unchanged (untrimmed) when its text without white space at the ends is not empty, it has
// at most 64 characters and none in U+0000 to U+001F or U+007F to U+009F; none otherwise.
std::optional<std::string> usable_code(std::optional<std::string> code);

}  // namespace glintmere
