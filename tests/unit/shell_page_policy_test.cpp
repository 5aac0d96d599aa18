// The built-in pages as the asset scheme serves them: which page a path gets, its media type, and the
// Content-Security-Policy header of HTML pages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/asset_lookup.hpp"
#include "shell/page_policy.hpp"

namespace glintmere::shell {
namespace {

const std::string kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src https: "
    "http://localhost:* http://127.0.0.1:*";
const std::string kLoaderHash = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";

TEST(PagePolicyHeader, AddsTheScriptHashToScriptSrcOnly) {
  const std::vector<HashSource> sources = {{HashKind::Script, kLoaderHash}};
  EXPECT_EQ(page_policy_header(kPolicy, sources),
            "default-src 'self'; script-src 'self' " + kLoaderHash +
                "; style-src 'self'; img-src 'self'; connect-src https: http://localhost:* http://127.0.0.1:*");
}

TEST(PagePolicyHeader, TheCommandChannelJoinsConnectSrc) {
  struct Case {
    const char* name;
    std::string policy;
    std::string expected;
  } cases[] = {
      {"after the policy's own sources", "connect-src https:", "connect-src https: glintmere-ipc://localhost"},
      {"a missing connect-src starts from default-src", "default-src 'self'",
       "default-src 'self'; connect-src 'self' glintmere-ipc://localhost"},
      {"nothing restricts requests: nothing is added", "img-src 'self'", "img-src 'self'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_policy_header(c.policy, {}, "glintmere-ipc://localhost"), c.expected) << c.name;
}

TEST(PagePolicyHeader, Cases) {
  struct Case {
    const char* name;
    std::string policy;
    std::vector<HashSource> sources;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no sources keeps the policy", kPolicy, {}, kPolicy},
      {"style source goes to style-src, in order with scripts",
       "script-src 'self'; style-src 'self'",
       {{HashKind::Style, "'sha256-s1'"}, {HashKind::Script, "'sha256-j1'"}, {HashKind::Style, "'sha256-s2'"}},
       "script-src 'self' 'sha256-j1'; style-src 'self' 'sha256-s1' 'sha256-s2'"},
      {"empty directives and stray white space are dropped", "  default-src 'self' ;;\tscript-src 'self';  ",
       {{HashKind::Script, "'h'"}},
       "default-src 'self'; script-src 'self' 'h'"},
      {"directive names match without regard to case", "Script-SRC 'self'", {{HashKind::Script, "'h'"}},
       "Script-SRC 'self' 'h'"},
      {"only the first of two script-src directives counts", "script-src 'self'; script-src 'none'",
       {{HashKind::Script, "'h'"}},
       "script-src 'self' 'h'; script-src 'none'"},
      {"a missing script-src starts from default-src", "default-src 'self' https:; img-src *",
       {{HashKind::Script, "'h'"}},
       "default-src 'self' https:; img-src *; script-src 'self' https: 'h'"},
      {"nothing restricts scripts: a hash must not start to", "img-src 'self'", {{HashKind::Script, "'h'"}},
       "img-src 'self'"},
      {"a name that only begins like script-src is another directive", "script-src-elem 'self'; default-src 'none'",
       {{HashKind::Script, "'h'"}},
       "script-src-elem 'self'; default-src 'none'; script-src 'none' 'h'"},
      {"empty policy", "", {{HashKind::Script, "'h'"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(page_policy_header(c.policy, c.sources), c.expected) << c.name;
}

// Pages by key; remembers every key it was asked for, so the order of the fallbacks shows.
class FakeAssets : public Assets {
 public:
  explicit FakeAssets(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    asked.emplace_back(key);
    auto found = pages_.find(std::string(key));
    if (found == pages_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
  }
  std::vector<HashSource> hash_sources(std::string_view) const override { return {}; }
  mutable std::vector<std::string> asked;

 private:
  std::map<std::string, std::string> pages_;
};

const std::map<std::string, std::string> kPages = {
    {"/index.html", "start"},           {"/loader.js", "script"},   {"/settings.html", "settings"},
    {"/docs/index.html", "docs"},       {"/a b.css", "spaced"},     {"/docs.html/index.html", "odd"},
};

TEST(ResolveAsset, PathsAndFallbacks) {
  struct Case {
    const char* path;
    const char* key;
    const char* body;
  };
  const Case cases[] = {
      {"", "/index.html", "start"},
      {"/", "/index.html", "start"},
      {"/index.html", "/index.html", "start"},
      {"/loader.js", "/loader.js", "script"},
      {"/loader.js/", "/loader.js", "script"},
      {"loader.js", "/loader.js", "script"},
      {"/settings", "/settings.html", "settings"},
      {"/docs", "/docs/index.html", "docs"},
      {"/docs/", "/docs/index.html", "docs"},
      {"/docs.html", "/docs.html/index.html", "odd"},
      {"/a%20b.css", "/a b.css", "spaced"},
      {"/Loader.js", "/index.html", "start"},
      {"/loader.js%00", "/index.html", "start"},
      {"/nowhere/at/all", "/index.html", "start"},
      {"//", "/index.html", "start"},
  };
  FakeAssets assets(kPages);
  for (const auto& c : cases) {
    auto page = resolve_asset(assets, c.path);
    ASSERT_TRUE(page.has_value()) << c.path;
    EXPECT_EQ(page->key, c.key) << c.path;
    EXPECT_EQ(std::string(page->bytes.begin(), page->bytes.end()), c.body) << c.path;
  }
}

TEST(ResolveAsset, TriesTheFourKeysInOrder) {
  FakeAssets assets(kPages);
  ASSERT_TRUE(resolve_asset(assets, "/mail%2Finbox/"));
  EXPECT_EQ(assets.asked,
            (std::vector<std::string>{"/mail/inbox", "/mail/inbox.html", "/mail/inbox/index.html", "/index.html"}));
}

TEST(ResolveAsset, FailsOnlyWhenEveryKeyMisses) {
  FakeAssets assets(std::map<std::string, std::string>{{"/loader.js", "script"}});
  EXPECT_FALSE(resolve_asset(assets, "/settings").has_value());
  EXPECT_FALSE(resolve_asset(assets, "").has_value());
  EXPECT_TRUE(resolve_asset(assets, "/loader.js").has_value());
}

TEST(PercentDecode, UrlStandardCases) {
  const std::pair<const char*, std::string> cases[] = {
      {"plain", "plain"}, {"%41%62", "Ab"},     {"%4", "%4"},     {"%zz", "%zz"}, {"%%41", "%A"},
      {"abc%", "abc%"},   {"%2F", "/"},         {"%e2%9c%93", "\xe2\x9c\x93"}, {"%00", std::string(1, '\0')},
      {"%4g", "%4g"},     {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percent_decode(input), expected) << input;
}

TEST(MediaType, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/INDEX.HTML", "text/html; charset=utf-8"},
      {"/loader.css", "text/css"},
      {"/loader.js", "text/javascript"},
      {"/icon.png", "image/png"},
      {"/mark.svg", "image/svg+xml"},
      {"/data.json", "application/json"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/js", "application/octet-stream"},
      {"/html", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(media_type_for(key), type) << key;
  EXPECT_TRUE(is_html_key("/index.html"));
  EXPECT_FALSE(is_html_key("/index.htmlx"));
  EXPECT_FALSE(is_html_key("/loader.js"));
}

}  // namespace
}  // namespace glintmere::shell
