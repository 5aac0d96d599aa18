#pragma once
// Percent-encode sets and percent-encoding (URL Standard, "Percent-encoded bytes").
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace glintmere::url::detail {

// One bit per byte value: set means the byte is percent-encoded. Every set contains the bytes
// 0x80..0xFF, so UTF-8 input is encoded one code point's bytes at a time.
class EncodeSet {
 public:
  constexpr bool contains(unsigned char byte) const noexcept { return (bits_[byte >> 6] >> (byte & 63)) & 1; }
  constexpr EncodeSet with(std::string_view bytes) const noexcept {
    EncodeSet result = *this;
    for (unsigned char b : bytes) result.bits_[b >> 6] |= std::uint64_t{1} << (b & 63);
    return result;
  }
  static constexpr EncodeSet c0_control() noexcept {
    EncodeSet set;
    for (unsigned b = 0; b < 256; ++b)
      if (b < 0x20 || b > 0x7E) set.bits_[b >> 6] |= std::uint64_t{1} << (b & 63);
    return set;
  }

 private:
  std::array<std::uint64_t, 4> bits_{};
};

inline constexpr EncodeSet kC0ControlSet = EncodeSet::c0_control();
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr EncodeSet kPathSet = kQuerySet.with("?^`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]^|");

// Appends input to out, each byte in the set as "%XX" (upper-case hex).
void append_percent_encoded(std::string& out, std::string_view input, const EncodeSet& set);

// Percent-decodes input into out ("%" not followed by two hex digits stays as it is).
void append_percent_decoded(std::string& out, std::string_view input);

}  // namespace glintmere::url::detail
