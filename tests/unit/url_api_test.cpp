// The parts of our URL API that the web-platform-tests data does not reach: value semantics,
// the accessors beyond the URL Standard's getters, bytes that are not UTF-8, and strict
// domain to ASCII.
#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace glintmere::url {
namespace {

TEST(UrlValue, CopiesOwnTheirText) {
  auto original = std::make_unique<Url>(*parse("https://user:pw@mail.example.com:8443/inbox/42?view=full#reply"));
  Url copy = *original;
  Url assigned;
  assigned = copy;
  original.reset();  // views into a copy must not point into the original's buffer
  for (const Url* url : {&copy, &assigned}) {
    EXPECT_EQ(url->href(), "https://user:pw@mail.example.com:8443/inbox/42?view=full#reply");
    EXPECT_EQ(url->username(), "user");
    EXPECT_EQ(url->password(), "pw");
    EXPECT_EQ(url->host(), "mail.example.com:8443");
    EXPECT_EQ(url->pathname(), "/inbox/42");
    EXPECT_EQ(url->search(), "?view=full");
    EXPECT_EQ(url->hash(), "#reply");
  }
  EXPECT_EQ(copy, assigned);
  EXPECT_NE(copy, *parse("https://mail.example.com/"));
}

TEST(UrlValue, MovedFromBaseIsNotNeededAfterParsing) {
  std::vector<Url> urls;
  {
    Url base = *parse("https://mail.example.com/inbox/42");
    urls.push_back(*parse("../attachments/7?download=1", &base));
  }
  EXPECT_EQ(urls.front().href(), "https://mail.example.com/attachments/7?download=1");
}

TEST(UrlValue, DefaultIsAboutBlank) {
  Url blank;
  EXPECT_EQ(blank.href(), "about:blank");
  EXPECT_EQ(blank.scheme(), "about");
  EXPECT_EQ(blank.pathname(), "blank");
  EXPECT_TRUE(blank.has_opaque_path());
  EXPECT_EQ(blank.host_kind(), HostKind::none);
  EXPECT_EQ(blank, *parse("about:blank"));
}

struct AccessorCase {
  const char* input;
  const char* scheme;
  std::optional<std::uint16_t> port;
  HostKind host_kind;
  bool opaque_path;
  bool special;
};

class Accessors : public testing::TestWithParam<AccessorCase> {};

TEST_P(Accessors, MatchTheRecord) {
  const auto& c = GetParam();
  auto url = parse(c.input);
  ASSERT_TRUE(url) << c.input << ": " << url.error();
  EXPECT_EQ(url->scheme(), c.scheme);
  EXPECT_EQ(url->port_number(), c.port);
  EXPECT_EQ(url->host_kind(), c.host_kind);
  EXPECT_EQ(url->has_opaque_path(), c.opaque_path);
  EXPECT_EQ(url->is_special(), c.special);
}

INSTANTIATE_TEST_SUITE_P(
    Url, Accessors,
    testing::Values(AccessorCase{"HTTPS://example.com:443/", "https", std::nullopt, HostKind::domain, false, true},
                    AccessorCase{"https://example.com:0/", "https", 0, HostKind::domain, false, true},
                    AccessorCase{"http://example.com:65535/", "http", 65535, HostKind::domain, false, true},
                    AccessorCase{"http://10.1/", "http", std::nullopt, HostKind::ipv4, false, true},
                    AccessorCase{"ws://[::1]:80/", "ws", std::nullopt, HostKind::ipv6, false, true},
                    AccessorCase{"app://h%C3%A9/x", "app", std::nullopt, HostKind::opaque, false, false},
                    AccessorCase{"app:///x", "app", std::nullopt, HostKind::empty, false, false},
                    AccessorCase{"file:///tmp/a", "file", std::nullopt, HostKind::empty, false, true},
                    AccessorCase{"app:/x", "app", std::nullopt, HostKind::none, false, false},
                    AccessorCase{"mailto:someone@example.com", "mailto", std::nullopt, HostKind::none, true, false}));

TEST(UrlParse, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // As if the bytes had been decoded from UTF-8 first: each invalid sequence is one U+FFFD.
  auto url = parse("https://example.com/\xff\xc3?\xe2\x82#\xed\xa0\x80");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->pathname(), "/%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url->search(), "?%EF%BF%BD");
  EXPECT_EQ(url->hash(), "#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_FALSE(parse("https://exa\xffmple.com/"));
}

TEST(UrlParse, ErrorsSayWhatIsWrong) {
  struct Case {
    const char* input;
    const char* says;
  };
  for (const Case& c : {Case{"no scheme here", "no scheme"}, Case{"https://example.com:99999/", "port"},
                        Case{"https://exa mple.com/", "forbidden code point"}, Case{"https://[::1/", "IPv6"},
                        Case{"https://1.2.3.4.5/", "IPv4"}, Case{"https://user@/", "no host"}}) {
    auto url = parse(c.input);
    ASSERT_FALSE(url) << c.input;
    EXPECT_NE(url.error().find(c.says), std::string::npos) << c.input << ": " << url.error();
  }
}

// Hosts that end in a number are IPv4 addresses in any of their forms, or nothing; the usual
// dotted decimal form and the forms next to it.
TEST(UrlParse, Ipv4HostsInEveryForm) {
  struct Case {
    const char* host;
    const char* serialized;  // nullptr: the URL does not parse
  };
  for (const Case& c : {Case{"192.168.1.1", "192.168.1.1"}, Case{"0.0.0.0", "0.0.0.0"},
                        Case{"255.255.255.255", "255.255.255.255"}, Case{"256.0.0.1", nullptr},
                        Case{"1.2.3.256", nullptr}, Case{"1234.1.1.1", nullptr}, Case{"01.2.3.4", "1.2.3.4"},
                        Case{"000.1.1.010", "0.1.1.8"}, Case{"1.2.3.4.", "1.2.3.4"}, Case{"1..2.3", nullptr},
                        Case{".1.2.3", nullptr}, Case{"1.2.3.4.5", nullptr}, Case{"1.2.3", "1.2.0.3"},
                        Case{"0x7f.1", "127.0.0.1"}, Case{"4294967295", "255.255.255.255"}, Case{"4294967296", nullptr},
                        Case{"1.2.3.0x", "1.2.3.0"}, Case{"1.2.3.4x", "1.2.3.4x"}, Case{"example.1x", "example.1x"}}) {
    auto url = parse(std::string("http://") + c.host + "/");
    if (!c.serialized) {
      EXPECT_FALSE(url) << c.host << " parsed as " << url->hostname();
      continue;
    }
    ASSERT_TRUE(url) << c.host << ": " << url.error();
    EXPECT_EQ(url->hostname(), c.serialized) << c.host;
    // A last part that is no number makes the host a domain.
    const bool domain = std::string_view(c.host).ends_with("x") && !std::string_view(c.host).ends_with("0x");
    EXPECT_EQ(url->host_kind(), domain ? HostKind::domain : HostKind::ipv4) << c.host;
  }
}

struct StrictCase {
  const char* domain;
  const char* lenient;  // nullptr: fails
  const char* strict;   // nullptr: fails
};

class DomainToAscii : public testing::TestWithParam<StrictCase> {};

std::string shown(const std::expected<std::string, std::string>& result) {
  return result ? *result : "<failed: " + result.error() + ">";
}

TEST_P(DomainToAscii, StrictAddsHyphenStd3AndLengthChecks) {
  const auto& c = GetParam();
  auto lenient = domain_to_ascii(c.domain);
  auto strict = domain_to_ascii(c.domain, true);
  if (c.lenient)
    EXPECT_EQ(shown(lenient), c.lenient) << c.domain;
  else
    EXPECT_FALSE(lenient.has_value()) << c.domain << " -> " << shown(lenient);
  if (c.strict)
    EXPECT_EQ(shown(strict), c.strict) << c.domain;
  else
    EXPECT_FALSE(strict.has_value()) << c.domain << " -> " << shown(strict);
}

const std::string kLabel63(63, 'a');
const std::string kLabel64(64, 'a');
const std::string kDomain253 = kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + std::string(61, 'a');
const std::string kDomain254 = kDomain253 + "a";

INSTANTIATE_TEST_SUITE_P(
    Url, DomainToAscii,
    testing::Values(StrictCase{"Mail.Example.COM", "mail.example.com", "mail.example.com"},
                    StrictCase{"münchen.de", "xn--mnchen-3ya.de", "xn--mnchen-3ya.de"},
                    StrictCase{"example.com.", "example.com.", "example.com."},
                    StrictCase{"a_b.example", "a_b.example", nullptr},
                    StrictCase{"-x.example", "-x.example", nullptr},
                    StrictCase{"x-.example", "x-.example", nullptr},
                    StrictCase{"ab--c.example", "ab--c.example", nullptr},
                    StrictCase{"xn--zca.example", "xn--zca.example", "xn--zca.example"},
                    StrictCase{"a..b", "a..b", nullptr},
                    StrictCase{"\xe2\x98\x83.com", "xn--n3h.com", "xn--n3h.com"},
                    StrictCase{kLabel63.c_str(), kLabel63.c_str(), kLabel63.c_str()},
                    StrictCase{kLabel64.c_str(), kLabel64.c_str(), nullptr},
                    StrictCase{kDomain253.c_str(), kDomain253.c_str(), kDomain253.c_str()},
                    StrictCase{kDomain254.c_str(), kDomain254.c_str(), nullptr},
                    StrictCase{"", nullptr, nullptr}, StrictCase{"\xff.com", nullptr, nullptr}));

TEST(DomainToAsciiForbidden, NulInsideANonAsciiLabelIsNotDropped) {
  // A NUL must fail the domain, wherever it stands, not cut the label short.
  EXPECT_FALSE(domain_to_ascii(std::string_view("\xc3\xbc\0x.com", 8)));
  EXPECT_FALSE(parse("http://\xc3\xbc%00x.com/"));
  EXPECT_FALSE(parse("http://\xc3\xbc%3Cx.com/"));
}

}  // namespace
}  // namespace glintmere::url
