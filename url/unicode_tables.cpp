#include "url/unicode_tables.hpp"

#include <algorithm>
#include <iterator>

namespace glintmere::url::detail {

namespace {

struct IdnaRange {
  char32_t first;
  std::uint16_t offset;  // into kIdnaMappings
  std::uint8_t length;
  std::uint8_t status;
};

struct Decomposition {
  char32_t code_point;
  std::uint16_t offset;  // into kDecompositionPool
  std::uint8_t length;
};

struct Composition {
  std::uint64_t pair;  // first << 21 | second
  char32_t composite;
};

#include "url/idna_table.inc"
#include "url/normalization_table.inc"

// The value of the run holding code_point, in a table of (first << shift) | value words.
template <std::size_t N>
std::uint32_t run_value(const std::uint32_t (&runs)[N], char32_t code_point, unsigned shift) noexcept {
  const std::uint32_t key = (static_cast<std::uint32_t>(code_point) << shift) | ((1u << shift) - 1);
  const auto* it = std::upper_bound(std::begin(runs), std::end(runs), key);
  return *std::prev(it) & ((1u << shift) - 1);
}

}  // namespace

IdnaEntry idna_entry(char32_t code_point) noexcept {
  const auto* it = std::upper_bound(std::begin(kIdnaRanges), std::end(kIdnaRanges), code_point,
                                    [](char32_t c, const IdnaRange& range) { return c < range.first; });
  const IdnaRange& range = *std::prev(it);
  return {static_cast<IdnaStatus>(range.status), std::u32string_view(kIdnaMappings + range.offset, range.length)};
}

std::uint8_t combining_class(char32_t code_point) noexcept {
  if (code_point < 0x300) return 0;
  return static_cast<std::uint8_t>(run_value(kCombiningClassRuns, code_point, 8));
}

bool is_nfc_unstable(char32_t code_point) noexcept {
  return code_point >= 0x300 && run_value(kNfcUnstableRuns, code_point, 1) != 0;
}

std::u32string_view canonical_decomposition(char32_t code_point) noexcept {
  const auto* it = std::lower_bound(std::begin(kDecompositions), std::end(kDecompositions), code_point,
                                    [](const Decomposition& d, char32_t c) { return d.code_point < c; });
  if (it == std::end(kDecompositions) || it->code_point != code_point) return {};
  return std::u32string_view(kDecompositionPool + it->offset, it->length);
}

std::optional<char32_t> primary_composite(char32_t first, char32_t second) noexcept {
  const std::uint64_t pair = (static_cast<std::uint64_t>(first) << 21) | second;
  const auto* it = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), pair,
                                    [](const Composition& c, std::uint64_t p) { return c.pair < p; });
  if (it == std::end(kCompositions) || it->pair != pair) return std::nullopt;
  return it->composite;
}

bool is_mark(char32_t code_point) noexcept {
  return code_point >= 0x300 && run_value(kMarkRuns, code_point, 1) != 0;
}

JoiningType joining_type(char32_t code_point) noexcept {
  return static_cast<JoiningType>(run_value(kJoiningTypeRuns, code_point, 8));
}

}  // namespace glintmere::url::detail
