#pragma once

#include "shell/assets.hpp"
#include "src/context/asset_table.hpp"
#include "src/context/hash_source.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace glintmere {

// The built-in pages and their content-security hash sources. It holds only the table's views,
// so copies are cheap and the data behind the table must outlive it (static data does).
// Every member is read-only and keeps no state, so any thread may call it without a lock.
class AppAssets final : public shell::Assets {
 public:
  explicit AppAssets(AssetTable table) : table_(table) {}

  // The decoded page for `key` ("/" is put in front when missing, case matters), as a new buffer
  // decoded on every call. Nothing when no page has the key or its stored stream does not decode.
  // Allocates nothing unless a page is found.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;

  // Every (key, stored compressed bytes) pair, in table order.
  std::span<const StoredPage> entries() const { return table_.pages; }

  // The global hash sources, followed by the page's own list when the page has one.
  std::vector<HashSource> hash_sources(std::string_view key) const override;

  // The shell's start-up hook: the table needs no preparation.
  void setup() override {}

 private:
  const StoredPage* find(std::string_view key) const;

  AssetTable table_;
};

}  // namespace glintmere
