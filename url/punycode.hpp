#pragma once
// Punycode (RFC 3492), the label encoding behind "xn--" labels. Without the "xn--" prefix.
#include <expected>
#include <string>
#include <string_view>

namespace glintmere::url::detail {

std::expected<std::string, std::string> punycode_encode(std::u32string_view input);
// punycode_encode appending to output; on failure output is left unchanged.
std::expected<void, std::string> append_punycode(std::u32string_view input, std::string& output);
// Fails on malformed input, overflow, and results that are not Unicode scalar values.
std::expected<std::u32string, std::string> punycode_decode(std::string_view input);

}  // namespace glintmere::url::detail
