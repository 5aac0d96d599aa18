#include "src/context/app_assets.hpp"

#include "shell/brotli/brotli_decode.hpp"
#include "src/context/page_key_hash.hpp"

namespace glintmere {
namespace {

// Whether a stored key ("/index.html") is the page key for `asked`, which may lack the "/".
bool is_page_key(std::string_view stored, std::string_view asked) {
  if (!asked.empty() && asked.front() == '/') return stored == asked;
  return !stored.empty() && stored.front() == '/' && stored.substr(1) == asked;
}

void append(std::vector<HashSource>& out, std::span<const StaticHashSource> sources) {
  for (const StaticHashSource& s : sources) out.push_back({s.kind, std::string(s.source)});
}

}  // namespace

const StoredPage* AppAssets::find(std::string_view key) const {
  if (table_.slots.empty()) return nullptr;
  const std::size_t slot = page_key_hash(table_.hash_seed, key) & (table_.slots.size() - 1);
  const std::uint8_t index = table_.slots[slot];
  if (index >= table_.pages.size()) return nullptr;  // empty_slot
  const StoredPage& page = table_.pages[index];
  return is_page_key(page.key, key) ? &page : nullptr;
}

std::optional<std::vector<std::uint8_t>> AppAssets::get(std::string_view key) const {
  const StoredPage* page = find(key);
  if (page == nullptr) return std::nullopt;
  return shell::brotli_decode(page->stored);
}

std::vector<HashSource> AppAssets::hash_sources(std::string_view key) const {
  std::vector<HashSource> out;
  append(out, table_.global_sources);
  for (const PageHashSources& page : table_.page_sources) {
    if (is_page_key(page.key, key)) {
      append(out, page.sources);
      break;
    }
  }
  return out;
}

}  // namespace glintmere
