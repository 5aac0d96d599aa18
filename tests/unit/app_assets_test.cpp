#include "src/context/app_assets.hpp"
#include "src/context/built_in_pages.hpp"
#include "tools/common/file_bytes.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace glintmere {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

const std::filesystem::path frontend_dir = GLINTMERE_TEST_FRONTEND_DIR;

Bytes page_file(std::string_view name) {
  auto bytes = tools::read_file_bytes(frontend_dir / name);
  EXPECT_TRUE(bytes.has_value()) << bytes.error();
  return bytes.value_or(Bytes{});
}

// Computed here from the decoded page, apart from the build tool's own computation.
std::string sha256_source(const Bytes& content) {
  EXPECT_GE(sodium_init(), 0);
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), content.data(), content.size());
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> text{};
  sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(text.data()) + "'";
}

TEST(BuiltInPages, EntriesAreTheThreePagesInTableOrder) {
  const AppAssets assets(built_in_pages);
  std::vector<std::string_view> keys;
  for (const StoredPage& page : assets.entries()) keys.push_back(page.key);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"/loader.js", "/index.html", "/loader.css"}));
}

TEST(BuiltInPages, EveryPageDecodesToItsFileByteForByte) {
  const AppAssets assets(built_in_pages);
  for (const StoredPage& page : assets.entries()) {
    const Bytes file = page_file(page.key.substr(1));
    ASSERT_FALSE(file.empty()) << page.key;
    EXPECT_EQ(assets.get(page.key), file) << page.key;
    EXPECT_LT(page.stored.size(), file.size()) << page.key << " is stored compressed";
  }
}

TEST(BuiltInPages, KeysMatchExactlyWithTheSlashOptional) {
  const AppAssets assets(built_in_pages);
  const Bytes index = page_file("index.html");
  struct Case {
    std::string_view key;
    bool found;
  };
  const Case cases[] = {
      {"/index.html", true},   {"index.html", true},    {"/loader.js", true},     {"loader.css", true},
      {"/Index.html", false},  {"INDEX.HTML", false},   {"/index.htmlx", false},  {"index.html/", false},
      {"/index.htm", false},   {"//index.html", false}, {" /index.html", false},  {"/", false},
      {"", false},             {"/settings", false},    {"/loader.js\0"sv, false}, {"loader", false},
  };
  for (const Case& c : cases) EXPECT_EQ(assets.get(c.key).has_value(), c.found) << '"' << c.key << '"';
  EXPECT_EQ(assets.get("index.html"), index);
  EXPECT_EQ(assets.get("/index.html"), index);
}

TEST(BuiltInPages, HashSourcesAreTheLoaderScriptHash) {
  const AppAssets assets(built_in_pages);
  const auto loader = assets.get("/loader.js");
  ASSERT_TRUE(loader.has_value());
  const HashSource expected{HashKind::Script, sha256_source(*loader)};
  ASSERT_EQ(expected.source.size(), 53u);

  // "/index.html" has a list of its own, which is empty; "/loader.css" has none at all.
  for (std::string_view key : {"/index.html", "index.html", "/loader.css", "/loader.js", "/not-a-page"})
    EXPECT_EQ(assets.hash_sources(key), std::vector<HashSource>{expected}) << key;
}

TEST(BuiltInPages, DecodesAnewOnEveryCall) {
  const AppAssets assets(built_in_pages);
  auto first = assets.get("/loader.css");
  ASSERT_TRUE(first.has_value() && !first->empty());
  (*first)[0] ^= 0xFF;  // the caller owns its buffer; changing it changes nothing for the next call
  EXPECT_EQ(assets.get("/loader.css"), page_file("loader.css"));
}

// A one-page table built in the test: with one slot every key hashes to it, so the key compare
// alone decides, and the stored stream can be anything.
struct OnePage {
  explicit OnePage(Bytes bytes, std::vector<StaticHashSource> own = {})
      : stored(std::move(bytes)), own_list(std::move(own)) {}
  OnePage(const OnePage&) = delete;  // the views below point into this object

  AppAssets assets() const { return AppAssets(AssetTable{pages, 0, slots, global, own_lists}); }

  Bytes stored;
  std::vector<StaticHashSource> own_list;
  std::array<StoredPage, 1> pages{StoredPage{"/page.html", stored}};
  std::array<std::uint8_t, 1> slots{0};
  std::array<StaticHashSource, 1> global{StaticHashSource{HashKind::Script, "'sha256-global'"}};
  std::array<PageHashSources, 1> own_lists{PageHashSources{"/page.html", own_list}};
};

Bytes compress(std::string_view text) {
  Bytes out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(11, 16, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(AppAssetsTable, APageWhoseStreamDoesNotDecodeIsNothing) {
  const std::string_view text = "<!doctype html><p>a page that is long enough to span several meta-block bytes</p>";
  const Bytes good = compress(text);
  ASSERT_EQ(OnePage(good).assets().get("page.html"), Bytes(text.begin(), text.end()));

  Bytes with_trailing = good;
  with_trailing.push_back(0);
  const Bytes cases[] = {
      Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)),
      Bytes(good.begin(), good.end() - 1),
      Bytes{},
      Bytes{0x1C, 0x00, 0x00},  // reserved header bit set
      with_trailing,
  };
  for (const Bytes& stored : cases)
    EXPECT_EQ(OnePage(stored).assets().get("/page.html"), std::nullopt) << stored.size() << " stored bytes";
}

TEST(AppAssetsTable, HashSourcesAreTheGlobalsThenThePagesOwn) {
  const OnePage table(compress("x"), {{HashKind::Style, "'sha256-style'"}, {HashKind::Script, "'sha256-inline'"}});
  const AppAssets assets = table.assets();
  const std::vector<HashSource> expected{{HashKind::Script, "'sha256-global'"},
                                         {HashKind::Style, "'sha256-style'"},
                                         {HashKind::Script, "'sha256-inline'"}};
  EXPECT_EQ(assets.hash_sources("/page.html"), expected);
  EXPECT_EQ(assets.hash_sources("page.html"), expected);
  EXPECT_EQ(assets.hash_sources("/Page.html"), std::vector<HashSource>{expected.front()});
}

TEST(AppAssetsTable, EntriesGiveTheStoredBytesAsTheyAre) {
  const OnePage table(Bytes{1, 2, 3});
  const auto entries = table.assets().entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "/page.html");
  EXPECT_EQ(Bytes(entries[0].stored.begin(), entries[0].stored.end()), (Bytes{1, 2, 3}));
}

TEST(AppAssetsTable, AnEmptyTableHasNoPages) {
  const AppAssets assets(AssetTable{});
  EXPECT_EQ(assets.get("/index.html"), std::nullopt);
  EXPECT_TRUE(assets.entries().empty());
  EXPECT_TRUE(assets.hash_sources("/index.html").empty());
}

}  // namespace
}  // namespace glintmere
