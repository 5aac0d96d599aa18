// The web-platform-tests URL data run against our parser: every entry of urltestdata.json and
// toascii.json (this folder; WPT-URL-DATA.md says where they come from).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <expected>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "url/parser.hpp"
#include "url/url.hpp"
#include "url/url_access.hpp"

namespace glintmere::url {
namespace {

using nlohmann::json;

// Cases that fail only because the Unicode data our tables are generated from (see
// url/generate_unicode_tables.py) is older than the data the expectations were written against:
// input -> reason. Every other case must pass, and an entry here that passes fails the test, so
// the table cannot go stale.
const std::map<std::string, std::string> kKnownDifferences = {};

std::string data_path(const char* file) { return std::string(GLINTMERE_WPT_URL_DIR) + "/" + file; }

// JavaScript hands the URL parser a USVString: a lone surrogate in the data is U+FFFD by the time
// the parser sees it. nlohmann/json refuses lone surrogate escapes, so they are rewritten first.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  auto escape_at = [&](std::size_t i, unsigned& value) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    return std::sscanf(text.substr(i + 2, 4).c_str(), "%4x", &value) == 1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    unsigned unit = 0;
    if (!escape_at(i, unit) || unit < 0xD800 || unit > 0xDFFF) {
      out.push_back(text[i]);
      if (i + 1 == text.size()) break;
      out.push_back(text[i + 1]);  // keeps "\\" pairs together, so "\\u" is not read as an escape
      ++i;
      continue;
    }
    unsigned next = 0;
    if (unit <= 0xDBFF && escape_at(i + 6, next) && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text, i, 12);
      i += 11;
    } else {
      out += "\\uFFFD";
      i += 5;
    }
  }
  return out;
}

json load(const char* file) {
  std::ifstream in(data_path(file), std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << data_path(file);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(replace_lone_surrogate_escapes(text.str()));
}

// Parses from an exactly sized heap copy, so the sanitizers see any read past the input's end.
std::expected<Url, std::string> parse_copy(const std::string& input, const Url* base = nullptr) {
  std::unique_ptr<char[]> copy(new char[input.size()]);
  std::memcpy(copy.get(), input.data(), input.size());
  return parse(std::string_view(copy.get(), input.size()), base);
}

std::expected<std::string, std::string> to_ascii_copy(const std::string& input) {
  std::unique_ptr<char[]> copy(new char[input.size()]);
  std::memcpy(copy.get(), input.data(), input.size());
  return domain_to_ascii(std::string_view(copy.get(), input.size()));
}

// Collects what differs for one case; an empty list means the case passed.
struct Mismatches {
  std::vector<std::string> items;
  void expect(std::string_view what, std::string_view actual, std::string_view expected) {
    if (actual != expected)
      items.push_back(std::string(what) + ": got \"" + std::string(actual) + "\", want \"" + std::string(expected) + "\"");
  }
  void add(std::string text) { items.push_back(std::move(text)); }
};

// A document URL like the one failure.html resolves its inputs against.
constexpr const char* kDocumentUrl = "http://web-platform.test:8000/url/failure.html";

Mismatches run_url_case(const json& entry) {
  Mismatches m;
  const std::string input = entry.at("input");
  std::optional<Url> base;
  if (!entry.at("base").is_null()) {
    auto parsed_base = parse_copy(entry.at("base").get<std::string>());
    if (!parsed_base) {
      m.add("base does not parse: " + parsed_base.error());
      return m;
    }
    base = *parsed_base;
  }
  auto url = parse_copy(input, base ? &*base : nullptr);

  if (entry.value("failure", false)) {
    if (url) m.add("parsed as \"" + std::string(url->href()) + "\" but should fail");
    // The data's README: an input that fails fails as a base too, that is, without a base.
    if (auto alone = parse_copy(input)) m.add("parses without a base as \"" + std::string(alone->href()) + "\"");
    // failure.html: an absolute input that fails also fails against the document's URL, unless
    // the data says it could be read as a relative reference.
    if (entry.at("base") == "about:blank" && !entry.value("inputCanBeRelative", false)) {
      auto document = parse(kDocumentUrl);
      if (auto relative = parse_copy(input, &*document))
        m.add("parses against the document URL as \"" + std::string(relative->href()) + "\"");
    }
    return m;
  }
  if (!url) {
    m.add("does not parse: " + url.error());
    return m;
  }
  m.expect("href", url->href(), entry.at("href").get<std::string>());
  m.expect("protocol", url->protocol(), entry.at("protocol").get<std::string>());
  m.expect("username", url->username(), entry.at("username").get<std::string>());
  m.expect("password", url->password(), entry.at("password").get<std::string>());
  m.expect("host", url->host(), entry.at("host").get<std::string>());
  m.expect("hostname", url->hostname(), entry.at("hostname").get<std::string>());
  m.expect("port", url->port(), entry.at("port").get<std::string>());
  m.expect("pathname", url->pathname(), entry.at("pathname").get<std::string>());
  m.expect("search", url->search(), entry.at("search").get<std::string>());
  m.expect("hash", url->hash(), entry.at("hash").get<std::string>());
  if (entry.contains("origin")) m.expect("origin", url->origin().ascii_serialization(), entry.at("origin").get<std::string>());
  return m;
}

Mismatches run_toascii_case(const json& entry) {
  Mismatches m;
  const std::string input = entry.at("input");
  const bool fails = entry.at("output").is_null();
  const std::string output = fails ? "" : entry.at("output").get<std::string>();

  auto ascii = to_ascii_copy(input);
  if (fails && ascii) m.add("domain_to_ascii gave \"" + *ascii + "\" but should fail");
  if (!fails && !ascii) m.add("domain_to_ascii failed: " + ascii.error());
  if (!fails && ascii) m.expect("domain_to_ascii", *ascii, output);

  // toascii.window.js: the same through the URL parser.
  auto url = parse_copy("https://" + input + "/x");
  if (fails) {
    if (url) m.add("URL parsed as \"" + std::string(url->href()) + "\" but should fail");
    return m;
  }
  if (!url) {
    m.add("URL does not parse: " + url.error());
    return m;
  }
  m.expect("host", url->host(), output);
  m.expect("hostname", url->hostname(), output);
  m.expect("pathname", url->pathname(), "/x");
  m.expect("href", url->href(), "https://" + output + "/x");
  return m;
}

template <typename RunCase>
void run_data_file(const char* file, RunCase run_case) {
  json data = load(file);
  ASSERT_TRUE(data.is_array());
  std::size_t total = 0, passed = 0, excused = 0;
  for (const json& entry : data) {
    if (entry.is_string()) continue;  // a comment
    ++total;
    const std::string input = entry.at("input");
    Mismatches m = run_case(entry);
    auto known = kKnownDifferences.find(input);
    if (known != kKnownDifferences.end()) {
      if (m.items.empty())
        ADD_FAILURE() << file << ": \"" << input << "\" is listed as a known difference but passes";
      else
        ++excused;
      continue;
    }
    if (m.items.empty()) {
      ++passed;
      continue;
    }
    std::string base = entry.contains("base") && entry.at("base").is_string() ? entry.at("base").get<std::string>() : "null";
    std::string details;
    for (const auto& item : m.items) details += "\n    " + item;
    ADD_FAILURE() << file << ": input \"" << input << "\" base \"" << base << "\"" << details;
  }
  std::printf("%s: %zu/%zu passed", file, passed, total);
  if (excused > 0) std::printf(" (%zu known differences)", excused);
  std::printf("\n");
  EXPECT_GT(total, 0u);
}

bool is_printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// The parser spares URLs already in their serialized form the state machine. For an input that
// has nothing to trim or remove (printable ASCII), both ways must give the same answer: the same
// error, or the same href and the same component offsets.
void expect_same_as_state_machine(const std::string& input, const Url* base, std::size_t& compared) {
  if (!is_printable_ascii(input)) return;
  ++compared;
  Url fast, general;
  auto fast_result = detail::run_basic_parser(input, base, fast);
  auto general_result = detail::run_state_machine(input, base, general);
  ASSERT_EQ(fast_result.has_value(), general_result.has_value()) << "input \"" << input << "\"";
  if (!fast_result) {
    EXPECT_EQ(fast_result.error(), general_result.error()) << "input \"" << input << "\"";
    return;
  }
  EXPECT_EQ(fast.href(), general.href()) << "input \"" << input << "\"";
  EXPECT_TRUE(detail::UrlAccess::offsets(fast) == detail::UrlAccess::offsets(general))
      << "input \"" << input << "\" href \"" << fast.href() << "\": the component offsets differ";
}

TEST(UrlWebPlatformTests, UrlTestData) { run_data_file("urltestdata.json", run_url_case); }

TEST(UrlWebPlatformTests, SerializedFormPathAgreesWithStateMachine) {
  std::size_t compared = 0;
  for (const json& entry : load("urltestdata.json")) {
    if (entry.is_string()) continue;
    std::optional<Url> base;
    if (!entry.at("base").is_null()) {
      auto parsed = parse(entry.at("base").get<std::string>());
      if (!parsed) continue;
      base = *parsed;
      expect_same_as_state_machine(entry.at("base").get<std::string>(), nullptr, compared);
    }
    expect_same_as_state_machine(entry.at("input").get<std::string>(), base ? &*base : nullptr, compared);
  }
  for (const json& entry : load("toascii.json")) {
    if (entry.is_string()) continue;
    expect_same_as_state_machine("https://" + entry.at("input").get<std::string>() + "/x", nullptr, compared);
  }
  // Near the edges of what the one-pass path takes: each changes one thing a serialized URL has.
  const Url base = *parse("https://user:pw@example.com:8443/a/b?q#f");
  for (const char* input : {
           "https://Example.COM/Path?Q=1#F", "HTTPS://example.com", "https://example.com?q", "https://example.com#f",
           "https://example.com:443/", "https://example.com:0443/", "https://example.com:/", "https://example.com:8080",
           "https://example.com:65535/", "https://example.com:65536/", "https://example.com:80a/", "http://example.com:80/",
           "ws://example.com:80/", "wss://example.com:443/", "ftp://example.com:21/f", "http://1.2.3.4:5/",
           "http://0x7f.1/", "http://1.2.3.09/", "http://999999999999/", "http://example.1/", "http://example.0x/",
           "http://example.com./", "http://[::1]/", "http://[::1]:8080/", "http://[::1]x/", "http://[1:2::3:4]:0/",
           "http://[::1", "http://[::1]]/", "http://a[b]/", "http://a%41.com/", "http://a_b~c.com/", "http://xn--nxasmq6b/",
           "http://xn--a/", "http://-a-.com/", "https:///example.com/", "https:/example.com/", "https:example.com/",
           "https:\\example.com/", "https://\\example.com/", "https://example.com\\a", "https://u@example.com/",
           "https://u:p@example.com/", "https://@example.com/", "https://:@example.com/", "https://example.com/a/./b",
           "https://example.com/a/../b", "https://example.com/a/%2e/b", "https://example.com/a/.%2E/b",
           "https://example.com/%2e%2e", "https://example.com/..", "https://example.com/.", "https://example.com/.a/..b/...",
           "https://example.com/a//b//", "https://example.com/a\"b", "https://example.com/{}^`", "https://example.com/?'\"<>",
           "https://example.com/#`\"<>", "https://example.com/a?b?c#d#e", "https://example.com/%zz%2", "file:///C:/a",
           "file://host/a", "mailto:a@b.c?subject=x#y", "MailTo:A@B", "mailto:", "mailto:?", "mailto:#", "data:,x",
           "blob:https://example.com/uuid", "foo://host/path", "foo:/path", "foo:path?q'\"<>#`", "a+b-c.d:x", "1a:x",
           "a", ":", "https:", "https:/", "https://", "https://x", "https://x:", "https://x:1:2/", "https://x/%",
           "https://x/?#", "http://example.com/foo/bar/../../../baz", "//example.com/x", "/x", "?q", "#f", "x"})
    expect_same_as_state_machine(input, &base, compared);
  EXPECT_GT(compared, 500u);
}

TEST(UrlWebPlatformTests, ToAscii) { run_data_file("toascii.json", run_toascii_case); }

}  // namespace
}  // namespace glintmere::url
