#pragma once
// The fields of the small text records the dock host keeps beside the files it writes (the icon
// override's, the managed desktop entry's): one item a line, words split by single spaces, sizes in
// decimal and contents by their SHA-256 in lower-case hex.
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace glintmere::platform {

// The SHA-256 of `bytes`, 64 lower-case hex digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

// Whether `text` is such a digest.
bool is_sha256_hex(std::string_view text);

// The record's lines, each ended by a line feed (not part of it); none when the last one has none, as
// a record cut short while written.
std::optional<std::vector<std::string_view>> record_lines(std::string_view text);

// The line's words, split at each single space (so an empty word shows a doubled space).
std::vector<std::string_view> words_of(std::string_view line);

// The whole of `text` as a decimal number, nothing before or after it.
template <typename Number>
bool parse_number(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace glintmere::platform
