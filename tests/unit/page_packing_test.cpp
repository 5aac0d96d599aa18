#include "shell/brotli/brotli_decode.hpp"
#include "src/context/asset_table.hpp"
#include "src/context/page_key_hash.hpp"
#include "tools/pack_assets/hash_source_text.hpp"
#include "tools/pack_assets/inline_code_check.hpp"
#include "tools/pack_assets/page_compress.hpp"
#include "tools/pack_assets/perfect_index.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace glintmere::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(PageKeyHash, APathWithoutTheSlashHashesAsTheKeyWithIt) {
  for (std::uint32_t seed : {0u, 1u, 0xdeadbeefu}) {
    EXPECT_EQ(page_key_hash(seed, "index.html"), page_key_hash(seed, "/index.html"));
    EXPECT_EQ(page_key_hash(seed, ""), page_key_hash(seed, "/"));
    EXPECT_NE(page_key_hash(seed, "/index.html"), page_key_hash(seed, "//index.html"));
    EXPECT_NE(page_key_hash(seed, "/index.html"), page_key_hash(seed, "/Index.html"));
  }
  EXPECT_NE(page_key_hash(0, "/index.html"), page_key_hash(1, "/index.html"));
}

// Each key lands in a slot of its own, and a slot no key took is marked empty.
void expect_perfect(const std::vector<std::string>& keys, const PerfectIndex& index) {
  ASSERT_TRUE(std::has_single_bit(index.slots.size()));
  ASSERT_GE(index.slots.size(), keys.size());
  std::set<std::size_t> used;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::size_t slot = page_key_hash(index.seed, keys[i]) & (index.slots.size() - 1);
    EXPECT_EQ(index.slots[slot], i) << keys[i];
    used.insert(slot);
  }
  for (std::size_t slot = 0; slot < index.slots.size(); ++slot) {
    if (!used.contains(slot)) {
      EXPECT_EQ(index.slots[slot], empty_slot) << slot;
    }
  }
}

TEST(PerfectIndex, EveryKeyGetsASlotOfItsOwn) {
  for (const int n : {1, 2, 3, 4, 5, 8, 17, 64, 200}) {
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) keys.push_back("/page-" + std::to_string(i) + (i % 2 ? ".html" : ".js"));
    const auto index = build_perfect_index(keys);
    ASSERT_TRUE(index.has_value()) << n << " keys: " << index.error();
    expect_perfect(keys, *index);
  }
}

TEST(PerfectIndex, TheStartPagesFitTheSmallestTable) {
  const std::vector<std::string> keys{"/loader.js", "/index.html", "/loader.css"};
  const auto index = build_perfect_index(keys);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->slots.size(), 4u);
  expect_perfect(keys, *index);
  const auto again = build_perfect_index(keys);  // same input, same output: no churn in generated code
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->seed, index->seed);
  EXPECT_EQ(again->slots, index->slots);
}

TEST(PerfectIndex, RefusesKeysItCannotIndex) {
  const std::vector<std::vector<std::string>> cases{
      {"/a", "/b", "/a"},  // twice
      {"/a", "b"},         // no leading "/"
      {""},
  };
  for (const auto& keys : cases) EXPECT_FALSE(build_perfect_index(keys).has_value()) << keys.back();
  std::vector<std::string> too_many;
  for (int i = 0; i < 255; ++i) too_many.push_back("/" + std::to_string(i));
  EXPECT_FALSE(build_perfect_index(too_many).has_value());
}

TEST(HashSourceText, IsTheBase64OfTheSha256InQuotes) {
  // FIPS 180-4 example "abc" and the empty message, digests written out in base64.
  EXPECT_EQ(sha256_hash_source(bytes_of("abc")), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(sha256_hash_source({}), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(sha256_hash_source(bytes_of("console.log(1)"))->size(), 53u);
}

TEST(PageCompress, RoundTripsThroughTheProgramsDecoder) {
  std::string big;
  while (big.size() < 100'000) big += "body { margin: 0; color: #e2484d; }\n";  // more than a 64 KiB window
  for (const Bytes& page : {Bytes{}, bytes_of("x"), bytes_of(big)}) {
    const auto stored = compress_page(page);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(shell::brotli_decode(*stored), page) << page.size() << " bytes";
  }
}

TEST(InlineCodeCheck, AcceptsExternalCodeAndRefusesInlineCode) {
  struct Case {
    std::string_view html;
    bool accepted;
  };
  const Case cases[] = {
      {R"(<link rel="stylesheet" href="a.css"><script src="a.js"></script>)", true},
      {"<SCRIPT\nSRC = 'a.js' defer></SCRIPT>", true},
      {"<!-- <script>old()</script> <style></style> --><p>text</p>", true},
      {"<scripts></scripts><styles>", true},
      {"<p data-src=x>no code</p>", true},
      {"<script>run()</script>", false},
      {"<script type=module>import './a.js'</script>", false},
      {R"(<script data-src="a.js"></script>)", false},
      {"<style>p{}</style>", false},
      {"<STYLE media=print>", false},
      {"<script src=a.js></script><script>b()</script>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(check_no_inline_code(c.html).has_value(), c.accepted) << c.html;
}

}  // namespace
}  // namespace glintmere::tools
