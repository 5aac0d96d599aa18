// What the update endpoint's answer may say: semantic versions and their order, the description
// reader, and the URLs the updater agrees to fetch.
#include <gtest/gtest.h>

#include "shell/updater/semver.hpp"
#include "shell/updater/update_description.hpp"
#include "shell/updater/update_endpoint.hpp"

namespace glintmere::shell::updater {
namespace {

TEST(SemVer, ReadsOnlyWellFormedVersions) {
  struct Row {
    const char* text;
    bool ok;
  } rows[] = {
      {"0.8.0", true}, {"v1.2.3", true}, {"1.2.3-beta.2", true}, {"1.2.3-0.3.7", true},
      {"1.2.3-x.7.z.92", true}, {"1.0.0+20130313144700", true}, {"1.0.0-alpha+001", true},
      {"1.0.0-0A.is.legal", true}, {"18446744073709551615.0.0", true},
      {"", false}, {"v", false}, {"1", false}, {"1.2", false}, {"1.2.3.4", false}, {"01.2.3", false},
      {"1.02.3", false}, {"1.2.03", false}, {"1.2.3-", false}, {"1.2.3-01", false}, {"1.2.3-a..b", false},
      {"1.2.3+", false}, {"1.2.3+a_b", false}, {"V1.2.3", false}, {"vv1.2.3", false}, {" 1.2.3", false},
      {"1.2.3 ", false}, {"-1.2.3", false}, {"18446744073709551616.0.0", false}, {"1.2.x", false},
  };
  for (const auto& row : rows) {
    auto version = parse_semver(row.text);
    EXPECT_EQ(version.has_value(), row.ok) << row.text;
    if (!row.ok && !version) {
      EXPECT_EQ(version.error(), "`" + std::string(row.text) + "` is not a semantic version");
    }
  }
  auto full = parse_semver("v1.2.3-rc.1+build.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(std::tie(full->major, full->minor, full->patch), std::make_tuple(1ull, 2ull, 3ull));
  EXPECT_EQ(full->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(full->build, "build.5");
}

TEST(SemVer, OrdersByPrecedence) {
  // Each is lower than the next (semver.org's own list, then numbers).
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "1.10.0", "2.0.0",
                             "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = *parse_semver(ascending[i]);
    const auto higher = *parse_semver(ascending[i + 1]);
    EXPECT_TRUE(lower < higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(higher > lower) << ascending[i + 1] << " > " << ascending[i];
  }
  struct Same {
    const char* a;
    const char* b;
  } same[] = {{"1.0.0", "v1.0.0"}, {"1.0.0+a", "1.0.0+b"}, {"0.8.0", "0.8.0"}, {"1.0.0-rc.1+x", "1.0.0-rc.1"}};
  for (const auto& pair : same)
    EXPECT_EQ(compare(*parse_semver(pair.a), *parse_semver(pair.b)), std::strong_ordering::equal) << pair.a;
}

TEST(UpdateDescription, ReadsTheEndpointsAnswerStrictly) {
  struct Row {
    const char* json;
    const char* error;  // nullptr: read
  } rows[] = {
      {R"({"version":"0.9.0","url":"https://x/b.tar.gz","signature":"c2ln"})", nullptr},
      {R"({"version":"v0.9.0","url":"u","signature":"s","notes":"Faster.","pub_date":"2025-05-01T12:00:00Z"})", nullptr},
      {R"({"version":"0.9.0","url":"u","signature":"s","notes":null,"pub_date":null,"platforms":{}})", nullptr},
      {R"({"version":"0.9.0","url":"u","signature":"s","pub_date":"2024-02-29t23:59:60.5+05:30"})", nullptr},
      {R"({"url":"u","signature":"s"})", "missing field `version`"},
      {R"({"version":"0.9.0","signature":"s"})", "missing field `url`"},
      {R"({"version":"0.9.0","url":"u"})", "missing field `signature`"},
      {R"({"version":9,"url":"u","signature":"s"})", "invalid type: integer `9`, expected a string"},
      {R"({"version":"0.9","url":"u","signature":"s"})", "`0.9` is not a semantic version"},
      {R"({"version":"0.9.0","url":"u","signature":"s","notes":1})", "invalid type: integer `1`, expected a string"},
      {R"({"version":"0.9.0","url":"u","signature":"s","pub_date":"2023-02-29T00:00:00Z"})",
       "pub_date `2023-02-29T00:00:00Z` is not an RFC 3339 date-time"},
      {R"({"version":"0.9.0","url":"u","signature":"s","pub_date":"2025-05-01 12:00:00Z"})",
       "pub_date `2025-05-01 12:00:00Z` is not an RFC 3339 date-time"},
      {R"({"version":"0.9.0","url":"u","signature":"s","pub_date":"2025-05-01T12:00:00"})",
       "pub_date `2025-05-01T12:00:00` is not an RFC 3339 date-time"},
      {R"({"version":"0.9.0","version":"1.0.0","url":"u","signature":"s"})", "duplicate field `version` at line 1 column 28"},
      {R"({"version":"0.9.0","url":"u","signature":"s"} x)", "trailing characters at line 1 column 47"},
      {R"(["0.9.0","u","s"])", "invalid type: sequence, expected struct UpdateDescription"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& row : rows) {
    auto description = read_update_description(row.json);
    if (row.error == nullptr) {
      EXPECT_TRUE(description) << row.json << ": " << description.error();
    } else {
      ASSERT_FALSE(description) << row.json;
      EXPECT_EQ(description.error(), row.error) << row.json;
    }
  }
  // The version is shown to the user: one longer than any real one makes the answer unusable, however
  // well-formed it is.
  struct Length {
    std::string version;
    bool read;
  } lengths[] = {
      {"1.0.0-" + std::string(250, 'a'), true},
      {"v1.0.0+" + std::string(249, 'b'), true},
      {"1.0.0-" + std::string(251, 'a'), false},
      {"1.0.0-rc." + std::string(40'000, '7'), false},
  };
  for (const auto& row : lengths) {
    SCOPED_TRACE(row.version.size());
    auto description =
        read_update_description(R"({"version":")" + row.version + R"(","url":"u","signature":"s"})");
    if (row.read) {
      ASSERT_TRUE(description) << description.error();
      EXPECT_EQ(description->version, row.version);
    } else {
      ASSERT_FALSE(description);
      EXPECT_EQ(description.error(), "the version is longer than 256 bytes");
    }
  }
  auto full = read_update_description(
      R"({"version":"0.9.0","url":"https://x/b.tar.gz","signature":"c2ln","notes":"n","pub_date":"2025-05-01T12:00:00Z"})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->version, "0.9.0");
  EXPECT_EQ(full->url, "https://x/b.tar.gz");
  EXPECT_EQ(full->signature, "c2ln");
  EXPECT_EQ(full->notes, "n");
  EXPECT_EQ(full->pub_date, "2025-05-01T12:00:00Z");
}

TEST(UpdateEndpoint, FillsTheThreeVariables) {
  EXPECT_EQ(fill_endpoint("https://m.example/api/desktop/update/{{target}}/{{arch}}/{{current_version}}", kTarget,
                          "x86_64", "0.8.0"),
            "https://m.example/api/desktop/update/linux/x86_64/0.8.0");
  EXPECT_EQ(fill_endpoint("{{arch}}{{arch}}-{{target}}", "linux", "aarch64", "1"), "aarch64aarch64-linux");
  EXPECT_FALSE(machine_arch().empty());
}

TEST(UpdateEndpoint, OnlyHttpsOrALoopbackTestOriginIsAskedAndFetchedFrom) {
  struct Origin {
    const char* endpoint;
    bool allowed;
  } origins[] = {{"https://mail.glintmere.com/api/desktop/update/linux/x86_64/0.8.0", true},
                 {"http://127.0.0.1:47801/api/x", true},
                 {"http://localhost:8080/api/x", true},
                 {"http://[::1]/api/x", true},
                 {"http://mail.glintmere.com/api/x", false},
                 {"http://127.0.0.1.example.com/api/x", false},
                 {"ftp://127.0.0.1/x", false}};
  for (const auto& origin : origins)
    EXPECT_EQ(!refuse_update_origin(*url::parse(origin.endpoint)), origin.allowed) << origin.endpoint;

  const auto https = *url::parse("https://mail.glintmere.com/api/desktop/update/linux/x86_64/0.8.0");
  const auto loopback = *url::parse("http://127.0.0.1:47801/api/desktop/update/linux/x86_64/0.8.0");
  struct Fetch {
    const url::Url& endpoint;
    const char* url;
    bool allowed;
  } fetches[] = {
      {https, "https://cdn.glintmere.com/Glintmere-0.9.0.tar.gz", true},
      {https, "http://cdn.glintmere.com/Glintmere-0.9.0.tar.gz", false},
      {https, "http://127.0.0.1/Glintmere-0.9.0.tar.gz", false},
      {https, "file:///tmp/Glintmere.tar.gz", false},
      {https, "not a url", false},
      {loopback, "http://127.0.0.1:47801/updates/next.tar.gz", true},
      {loopback, "http://127.0.0.1:9/other-port.tar.gz", true},
      {loopback, "http://example.com/next.tar.gz", false},
      {loopback, "https://example.com/next.tar.gz", false},
  };
  for (const auto& fetch : fetches) {
    auto refused = refuse_fetch(fetch.endpoint, fetch.url);
    EXPECT_EQ(!refused, fetch.allowed) << fetch.url;
  }
  EXPECT_EQ(*refuse_fetch(https, "http://cdn.glintmere.com/b.tar.gz"),
            "http://cdn.glintmere.com/b.tar.gz leaves the update origin's scheme (https)");
}

}  // namespace
}  // namespace glintmere::shell::updater
