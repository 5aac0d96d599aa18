// The runtime authority decides every page call by window label and frame origin.
#include <gtest/gtest.h>

#include "shell/authority.hpp"

namespace glintmere::shell {
namespace {

PermissionData data() {
  PermissionData d = shell_permission_sets();
  PermissionSet app;
  app.permissions["allow-do-thing"] = {"allow-do-thing", {"do_thing"}, {}};
  app.permissions["deny-do-thing"] = {"deny-do-thing", {}, {"do_thing"}};
  app.permissions["allow-other"] = {"allow-other", {"other"}, {}};
  d[kAppPermissionSet] = app;
  return d;
}

TEST(Authority, GrantsByWindowAndFrameOrigin) {
  auto permissions = data();
  Authority authority(&permissions);
  ASSERT_TRUE(authority.add_capability(CapabilityBuilder("hosted")
                                           .local(true)
                                           .remote("https://mail.example.com/*")
                                           .window("main")
                                           .permission("allow-do-thing")
                                           .shell_permission(kAppCoreSet, "allow-version")
                                           .build()));
  struct Case {
    const char* command;
    const char* window;
    std::string_view origin;
    bool allowed;
  } cases[] = {
      {"do_thing", "main", "https://mail.example.com", true},
      {"do_thing", "main", kAssetOrigin, true},
      {"core:app|version", "main", "https://mail.example.com", true},
      {"do_thing", "popup-1", "https://mail.example.com", false},       // other window
      {"do_thing", "main", "https://evil.example.com", false},          // cross-origin frame
      {"do_thing", "main", "http://mail.example.com", false},           // other scheme
      {"do_thing", "main", "https://mail.example.com:8443", false},     // other port
      {"do_thing", "main", "null", false},                              // opaque origin
      {"do_thing", "main", "", false},                                  // no Origin header
      {"other", "main", "https://mail.example.com", false},             // not granted
      {"core:window|start_dragging", "main", "https://mail.example.com", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(authority.allows(c.command, c.window, c.origin), c.allowed) << c.command << " " << c.window << " " << c.origin;
  // Which frames hold any right at all.
  EXPECT_TRUE(authority.covers("main", "https://mail.example.com"));
  EXPECT_TRUE(authority.covers("main", kAssetOrigin));
  EXPECT_FALSE(authority.covers("popup-1", "https://mail.example.com"));
  EXPECT_FALSE(authority.covers("main", "https://evil.example.com"));
  EXPECT_FALSE(authority.covers("main", "null"));
}

TEST(Authority, DenyWinsOverAllow) {
  auto permissions = data();
  Authority authority(&permissions);
  ASSERT_TRUE(authority.add_capability(
      CapabilityBuilder("a").remote("https://a.example/*").window("main").permission("allow-do-thing").build()));
  EXPECT_TRUE(authority.allows("do_thing", "main", "https://a.example"));
  ASSERT_TRUE(authority.add_capability(
      CapabilityBuilder("b").remote("https://a.example/*").window("main").permission("deny-do-thing").build()));
  EXPECT_FALSE(authority.allows("do_thing", "main", "https://a.example"));
}

TEST(Authority, DefaultPortsAreTheSameOrigin) {
  auto permissions = data();
  Authority authority(&permissions);
  ASSERT_TRUE(authority.add_capability(
      CapabilityBuilder("a").remote("https://a.example:443/*").window("main").permission("allow-do-thing").build()));
  EXPECT_TRUE(authority.allows("do_thing", "main", "https://a.example"));
}

TEST(Authority, RejectsUnknownPermissionsAndPatterns) {
  auto permissions = data();
  Authority authority(&permissions);
  EXPECT_FALSE(authority.add_capability(CapabilityBuilder("x").permission("allow-missing").build()));
  EXPECT_FALSE(authority.add_capability(CapabilityBuilder("x").shell_permission("core:nope", "allow-version").build()));
  for (const char* pattern : {"https://a.example/", "https://a.example/path/*", "not a url/*", "*"})
    EXPECT_FALSE(authority.add_capability(CapabilityBuilder("x").remote(pattern).build())) << pattern;
  ASSERT_TRUE(authority.add_capability(CapabilityBuilder("x").build()));
  EXPECT_FALSE(authority.add_capability(CapabilityBuilder("x").build())) << "identifiers are unique";
}

}  // namespace
}  // namespace glintmere::shell
