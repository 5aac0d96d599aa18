#pragma once
// The Unicode text handling that the system's string class offers, on ICU: canonical
// decomposition, lower-casing, composed character sequences (extended grapheme clusters) and the
// standard character sets. Texts are UTF-8; a text that is not valid UTF-8 is first made valid, each
// invalid byte sequence becoming U+FFFD.
#include <string>
#include <string_view>
#include <vector>

namespace glintmere::platform {

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// Canonical decomposition (Unicode normalization form D).
std::string decomposed_with_canonical_mapping(std::string_view text);

// Full lower-case mapping, independent of the user's language.
std::string lowercased(std::string_view text);

// The text cut into composed character sequences (extended grapheme clusters, UAX #29), in order;
// joined again they give the text back (made valid first).
std::vector<std::string> composed_character_sequences(std::string_view text);

// The number of UTF-16 code units that `text` takes.
std::size_t utf16_length(std::string_view text);

// Character sets, as the system's string class defines them:
// control: general categories Cc and Cf.
bool is_control_character(char32_t c);
// whitespace: general category Zs and U+0009 CHARACTER TABULATION.
bool is_whitespace(char32_t c);
// newline: U+000A to U+000D, U+0085, U+2028 and U+2029.
bool is_newline(char32_t c);
// whitespace and newline: general categories Zs, Zl and Zp, U+0009 to U+000D and U+0085.
bool is_whitespace_or_newline(char32_t c);

// `text` without the characters at either end for which `in_set` holds.
std::string trimmed(std::string_view text, bool (*in_set)(char32_t));

}  // namespace glintmere::platform
