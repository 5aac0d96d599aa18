#pragma once
// The Bidi rule of RFC 5893 for domain labels, and how the URL Standard's domain to ASCII applies
// it across the labels of a domain.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace glintmere::url::detail {

// Bidi_Class reduced to what the rule distinguishes: R stands for R and AL; Neutral for ES, CS,
// ET, ON and BN (allowed in both directions); Other for the classes no label may hold.
enum class BidiGroup : std::uint8_t { L, R, AN, EN, NSM, Neutral, Other };

BidiGroup bidi_group(char32_t code_point) noexcept;

// An RTL label holds at least one R, AL or AN code point (RFC 5893, section 1.4).
bool is_rtl_label(std::u32string_view label) noexcept;

// RFC 5893, section 2, conditions 1 to 6.
bool satisfies_bidi_rule(std::u32string_view label) noexcept;

// Whether a domain's labels (mapped, A-labels decoded) pass the Bidi check; see bidi.cpp.
bool passes_bidi_check(std::span<const std::u32string_view> labels) noexcept;

}  // namespace glintmere::url::detail
