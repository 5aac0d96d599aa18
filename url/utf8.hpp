#pragma once
// UTF-8 helpers for the parser and for domain to ASCII.
#include <string>
#include <string_view>

namespace glintmere::url::detail {

bool is_ascii(std::string_view text) noexcept;
bool is_valid_utf8(std::string_view text) noexcept;

// The Encoding Standard's UTF-8 decoder applied to bytes and encoded again: every invalid
// sequence becomes U+FFFD, so the result is valid UTF-8.
std::string replace_invalid_utf8(std::string_view text);

// Strict decoding: false on any invalid sequence.
bool decode_utf8(std::string_view text, std::u32string& out);
void append_utf8(std::string& out, char32_t code_point);

}  // namespace glintmere::url::detail
