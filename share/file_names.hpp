#pragma once
// Safe file names for shared files: the rules that turn whatever name a sharer proposes into one
// that is valid in the hand-over folder and within the name budget.
#include <cstddef>
#include <string>
#include <string_view>

namespace glintmere::share {

inline constexpr std::size_t kNameBudget = 200;         // bytes of UTF-8
inline constexpr std::size_t kMaxExtensionUnits = 16;   // UTF-16 code units
inline constexpr std::string_view kFallbackName = "Attachment";

// The text after the last "." of `name`; empty when it has none.
std::string_view path_extension(std::string_view name);

// The proposed name made safe: every control character (Unicode Cc and Cf), "/" and ":" becomes
// "-", white space is trimmed from both ends, leading dots are removed, and an empty result is
// "Attachment".
std::string sanitized_name(std::string_view proposed);

struct SplitName {
  std::string stem;
  std::string dotted_extension;  // "." and the extension, or empty
};

// The name's extension when it is 1 to 16 UTF-16 code units long, and the stem before it; a longer
// extension stays part of the stem.
SplitName split_extension(std::string_view name);

// The longest run of whole composed character sequences from the start of `text` whose UTF-8 length
// fits `budget` bytes, each sequence counted as its canonical decomposition takes (or as it is
// written, if that is longer).
std::string Truncated(std::string_view text, std::size_t budget);

}  // namespace glintmere::share
