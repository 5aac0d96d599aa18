// Origins beyond what the web-platform-tests data checks: same-origin comparison, opaque identity,
// blob: URLs and the ASCII serialization with default ports.
#include <gtest/gtest.h>

#include <string>

#include "url/url.hpp"

namespace glintmere::url {
namespace {

Url parsed(const char* text) {
  auto url = parse(text);
  EXPECT_TRUE(url) << text << ": " << url.error();
  return url ? *url : Url();
}

struct SameOriginCase {
  const char* a;
  const char* b;
  bool same;
};

class SameOrigin : public testing::TestWithParam<SameOriginCase> {};

TEST_P(SameOrigin, ComparesSchemeHostAndPort) {
  const auto& c = GetParam();
  EXPECT_EQ(parsed(c.a).origin() == parsed(c.b).origin(), c.same) << c.a << " vs " << c.b;
}

INSTANTIATE_TEST_SUITE_P(
    Url, SameOrigin,
    testing::Values(SameOriginCase{"https://mail.example.com/inbox", "https://mail.example.com:443/settings?x#y", true},
                    SameOriginCase{"https://user:pw@mail.example.com/", "https://mail.example.com/", true},
                    SameOriginCase{"https://MAIL.Example.com./", "https://mail.example.com/", false},
                    SameOriginCase{"https://mail.example.com/", "http://mail.example.com/", false},
                    SameOriginCase{"https://mail.example.com/", "https://mail.example.com:8443/", false},
                    SameOriginCase{"https://mail.example.com/", "https://accounts.example.com/", false},
                    SameOriginCase{"http://example.com/", "ws://example.com/", false},
                    SameOriginCase{"http://0x7f.1/", "http://127.0.0.1/", true},
                    SameOriginCase{"http://[0:0::1]/", "http://[::1]:80/", true},
                    SameOriginCase{"https://xn--mnchen-3ya.de/", "https://MÜNCHEN.de/", true},
                    SameOriginCase{"blob:https://mail.example.com/3f2a", "https://mail.example.com/", true},
                    SameOriginCase{"file:///etc/hosts", "file:///etc/hosts", false},
                    SameOriginCase{"mailto:a@example.com", "mailto:a@example.com", false}));

TEST(UrlOrigin, OpaqueOriginEqualsOnlyItselfAndItsCopies) {
  Origin origin = parsed("data:text/plain,hi").origin();
  Origin copy = origin;
  EXPECT_TRUE(origin.is_opaque());
  EXPECT_EQ(origin, origin);
  EXPECT_EQ(origin, copy);
  // Each time a URL's origin is asked for, an opaque one is made anew.
  EXPECT_NE(origin, parsed("data:text/plain,hi").origin());
  EXPECT_NE(Origin::opaque(), Origin::opaque());
  EXPECT_NE(origin, parsed("https://example.com/").origin());
  EXPECT_EQ(origin.ascii_serialization(), "null");
  EXPECT_EQ(origin.scheme(), "");
  EXPECT_EQ(origin.host(), "");
  EXPECT_EQ(origin.port(), std::nullopt);
}

struct SerializationCase {
  const char* url;
  const char* serialized;
};

class AsciiSerialization : public testing::TestWithParam<SerializationCase> {};

TEST_P(AsciiSerialization, LeavesOutDefaultPorts) {
  EXPECT_EQ(parsed(GetParam().url).origin().ascii_serialization(), GetParam().serialized) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Url, AsciiSerialization,
                         testing::Values(SerializationCase{"https://example.com:443/a", "https://example.com"},
                                         SerializationCase{"http://example.com:80/", "http://example.com"},
                                         SerializationCase{"http://example.com:443/", "http://example.com:443"},
                                         SerializationCase{"https://example.com:80/", "https://example.com:80"},
                                         SerializationCase{"ws://example.com:80/", "ws://example.com"},
                                         SerializationCase{"wss://example.com:443/", "wss://example.com"},
                                         SerializationCase{"ftp://example.com:21/", "ftp://example.com"},
                                         SerializationCase{"https://[::1]:8443/", "https://[::1]:8443"},
                                         SerializationCase{"https://u:p@example.com/?q#f", "https://example.com"},
                                         SerializationCase{"blob:http://example.com:8080/id", "http://example.com:8080"},
                                         SerializationCase{"blob:ftp://example.com/id", "null"},
                                         SerializationCase{"blob:blob:https://example.com/id", "null"},
                                         SerializationCase{"blob:not a url", "null"},
                                         SerializationCase{"app://host/path", "null"}));

TEST(UrlOrigin, TupleGettersAndHandMadeTuples) {
  Origin origin = parsed("https://[2001:db8::1]:8443/x").origin();
  EXPECT_FALSE(origin.is_opaque());
  EXPECT_EQ(origin.scheme(), "https");
  EXPECT_EQ(origin.host(), "[2001:db8::1]");
  EXPECT_EQ(origin.port(), 8443);
  // A default port given by hand is no port, as the parser makes it.
  EXPECT_EQ(Origin::tuple("https", "example.com", 443), parsed("https://example.com/").origin());
  EXPECT_EQ(Origin::tuple("https", "example.com", 443).port(), std::nullopt);
  EXPECT_EQ(Origin::tuple("https", "example.com", 444).ascii_serialization(), "https://example.com:444");
}

}  // namespace
}  // namespace glintmere::url
