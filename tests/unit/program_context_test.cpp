// The compiled-in context: configuration, package information and permission data.
#include <gtest/gtest.h>

#include "src/context/app_context.hpp"
#include "src/context/built_in_pages.hpp"

namespace glintmere {
namespace {

// Each test builds a fresh context from the compiled-in pages and a pair of settings, so no state
// is shared between tests. The origin in the pair becomes the start of the updater endpoint, and
// the second value is copied as is into the updater's pubkey.
AppContext context() { return build_app_context(AppAssets(built_in_pages), {"https://mail.example.com", "KEY"}); }

TEST(AppContext, ConfigurationAndPackage) {
  auto c = context();
  EXPECT_EQ(c.config.app_identifier, "com.glintmere.desktop");
  // The count is pinned, so adding or dropping any page-policy entry makes this test fail.
  EXPECT_EQ(c.config.page_policy.size(), 129u);
  EXPECT_EQ(c.package_info.name, "Glintmere");
  EXPECT_EQ(c.package_info.version, (shell::Version{0, 8, 0}));
  EXPECT_EQ(c.package_info.version.text(), "0.8.0");
  EXPECT_EQ(c.package_info.description, "Glintmere for macOS, Windows and Linux");
  EXPECT_EQ(c.package_info.package_name, "glintmere-desktop");
  // The endpoint is the given origin plus a fixed path. Its three double-braced placeholders are
  // left unexpanded, to be filled in when an update is checked.
  EXPECT_EQ(c.config.plugin_config.dump(),
            R"({"updater":{"endpoints":["https://mail.example.com/api/desktop/update/{{target}}/{{arch}}/{{current_version}}"],"pubkey":"KEY","windows":{"installMode":"passive"}}})");
  EXPECT_EQ(c.default_window_icon.width, 32u);
  // 4096 bytes is 32 × 32 pixels × 4 bytes (RGBA), so the icon is 32 rows high as well as 32 wide.
  EXPECT_EQ(c.default_window_icon.rgba.size(), 4096u);
  ASSERT_TRUE(c.assets);
  EXPECT_TRUE(c.assets->get("index.html"));
}

TEST(AppContext, ThirtyTwoProgramPermissionsOneAllowAndOneDenyPerCommand) {
  auto c = context();
  const auto& set = c.permissions.at(shell::kAppPermissionSet);
  EXPECT_FALSE(set.default_list);
  // 32 = 16 commands × 2: each command gets one allow permission and one deny permission.
  ASSERT_EQ(set.permissions.size(), 32u);
  ASSERT_EQ(app_command_names().size(), 16u);
  // Permission names are the command name in kebab case with an allow- or deny- prefix. Each
  // permission lists its own command on exactly one side and leaves the other side empty.
  const auto& batch = set.permissions.at("allow-begin-download-batch");
  EXPECT_EQ(batch.allow_commands, std::vector<std::string>{"begin_download_batch"});
  EXPECT_TRUE(batch.deny_commands.empty());
  const auto& deny = set.permissions.at("deny-set-window-transparency");
  EXPECT_EQ(deny.deny_commands, std::vector<std::string>{"set_window_transparency"});
  EXPECT_TRUE(deny.allow_commands.empty());
  // The shell's own sets sit beside it, with the three permissions pages may be granted.
  EXPECT_TRUE(c.permissions.at(shell::kAppCoreSet).permissions.count("allow-version"));
  EXPECT_TRUE(c.permissions.at(shell::kWindowCoreSet).permissions.count("allow-start-dragging"));
  EXPECT_TRUE(c.permissions.at(shell::kWindowCoreSet).permissions.count("allow-internal-toggle-maximize"));
}

}  // namespace
}  // namespace glintmere
