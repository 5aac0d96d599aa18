#pragma once
// Unicode Normalization Form C (UAX #15) over code points, for domain to ASCII.
#include <string>
#include <string_view>

namespace glintmere::url::detail {

// Puts text into NFC in place.
void normalize_nfc(std::u32string& text);

bool is_nfc(std::u32string_view text);

}  // namespace glintmere::url::detail
