#pragma once

#include "src/context/hash_source.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace glintmere {

// The built-in pages as the build lays them out in static data. Every member is a view: the
// bytes and texts live in the program image (or, in tests, in the test's own arrays) and must
// outlive any AppAssets made from the table.

struct StoredPage {
  std::string_view key;                  // the page's path with a leading "/", e.g. "/index.html"
  std::span<const std::uint8_t> stored;  // one Brotli stream
};

struct StaticHashSource {
  HashKind kind;
  std::string_view source;
};

struct PageHashSources {
  std::string_view key;
  std::span<const StaticHashSource> sources;  // the page's own, for its inline code; may be empty
};

// Marks a slot of the perfect-hash index that no page hashes to.
inline constexpr std::uint8_t empty_slot = 0xFF;

struct AssetTable {
  std::span<const StoredPage> pages;  // in table order
  // Perfect-hash index: slot page_key_hash(hash_seed, key) & (slots.size() - 1) holds the index
  // into `pages` of the only page that can have that key, or empty_slot. Its size is a power of
  // two chosen together with the seed when the table was built, so no two pages share a slot.
  std::uint32_t hash_seed = 0;
  std::span<const std::uint8_t> slots;
  std::span<const StaticHashSource> global_sources;  // apply to every page
  std::span<const PageHashSources> page_sources;
};

}  // namespace glintmere
