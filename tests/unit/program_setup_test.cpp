// The setup hook against the shell's double: rights, window "main", its scripts and what ends start-up.
#include <gtest/gtest.h>

#include "shell/testing/test_backend.hpp"
#include "src/context/app_context.hpp"
#include "src/main/capabilities.hpp"
#include "src/main/init_scripts.hpp"
#include "src/main/setup_app.hpp"
#include "src/main/window_events.hpp"

namespace glintmere {
namespace {

using shell::testing::TestBackend;

// The parse result is dereferenced without a check, so only texts known to parse may be passed.
url::Url parsed(const char* text) { return *url::parse(text); }

// Builds an app on the test backend with the program's permission set registered, but does not run
// setup_app. Each test can then choose whether setup runs and what happens before it.
struct Fixture {
  TestBackend* backend = nullptr;
  std::optional<shell::App> app;
  url::Url production = parsed("https://mail.example.com");
  url::Url accounts = parsed("https://accounts.example.com");

  explicit Fixture(std::function<void(TestBackend&)> arrange = {}) {
    // test_builder fills in backend through the out-parameter, so arrange can plant failures in
    // the double before the build happens.
    auto builder = shell::testing::test_builder(&backend);
    if (arrange) arrange(*backend);
    auto context = shell::testing::test_context();
    // The program's own permission set is placed beside the test context's sets, as the real
    // context does. The capabilities granted by setup refer to permissions in this set.
    context.permissions[shell::kAppPermissionSet] = app_permission_set();
    auto built = builder.build(std::move(context));
    // The build error text goes into the failure message.
    EXPECT_TRUE(built) << built.error();
    app.emplace(std::move(*built));
  }
  // Runs setup_app with the production origin and the accounts origin. Its error string is what
  // the failure tests compare.
  std::expected<void, std::string> setup() { return setup_app(app->handle(), production, accounts); }
};

TEST(SetupApp, GrantsTheTwoCapabilitiesInOrder) {
  Fixture f;
  ASSERT_TRUE(f.setup());
  auto caps = f.app->handle().authority().capabilities();
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_EQ(caps[0].identifier, "hosted-origin");
  EXPECT_TRUE(caps[0].local);
  EXPECT_EQ(caps[0].remote_urls, std::vector<std::string>{"https://mail.example.com/*"});
  EXPECT_EQ(caps[0].windows, std::vector<std::string>{"main"});
  // 19 = the 16 program allow permissions at indexes 0 to 15, the version permission at 16, and
  // two more that this test does not check by index.
  ASSERT_EQ(caps[0].permissions.size(), 19u);
  EXPECT_EQ(caps[0].permissions[0].identifier, "allow-notify-new-mail");
  EXPECT_EQ(caps[0].permissions[15].identifier, "allow-make-default-mail-app");
  EXPECT_EQ(caps[0].permissions[16], shell::version_permission());
  EXPECT_EQ(caps[1].identifier, "accounts-origin");
  // The accounts capability is not local and carries only the two window-moving permissions. The
  // accounts site therefore gets no program command and no version.
  EXPECT_FALSE(caps[1].local);
  EXPECT_EQ(caps[1].remote_urls, std::vector<std::string>{"https://accounts.example.com/*"});
  EXPECT_EQ(caps[1].permissions,
            (std::vector<shell::PermissionRef>{shell::start_dragging_permission(), shell::toggle_maximize_permission()}));
}

TEST(SetupApp, RightsReachTheRightCallers) {
  Fixture f;
  ASSERT_TRUE(f.setup());
  // A reply that is not an error maps to "<no error>". A wrong reply then shows up as a text
  // mismatch instead of a bad variant access.
  auto error_of = [](const shell::Reply& reply) {
    auto* error = std::get_if<shell::ErrorReply>(&reply);
    return error ? error->message : std::string("<no error>");
  };
  // The version right: the built-in page and the hosted origin in window "main".
  for (std::string origin : {std::string(shell::kAssetOrigin), std::string("https://mail.example.com")}) {
    // Both the built-in asset origin (through the local flag) and the hosted origin in window
    // "main" may read the version.
    auto reply = f.backend->invoke("main", origin, "core:app|version");
    ASSERT_TRUE(std::holds_alternative<shell::JsonReply>(reply)) << origin << ": " << error_of(reply);
    EXPECT_EQ(std::get<shell::JsonReply>(reply).json_text, "\"0.8.0\"");
  }
  EXPECT_EQ(error_of(f.backend->invoke("main", "https://accounts.example.com", "core:app|version")),
            "Command core:app|version not allowed by ACL");
  // An origin that no capability names is refused with the same text as one whose capability lacks
  // the permission.
  EXPECT_EQ(error_of(f.backend->invoke("main", "https://frame.example.net", "core:app|version")),
            "Command core:app|version not allowed by ACL");
  // Every program command is refused to the accounts site, whatever it is.
  for (const auto& name : app_command_names())
    EXPECT_EQ(error_of(f.backend->invoke("main", "https://accounts.example.com", name)),
              "Command " + name + " not allowed by ACL");
  // A name no permission knows goes on to the command table.
  EXPECT_EQ(error_of(f.backend->invoke("main", "https://mail.example.com", "Set_App_Icon")),
            "Command Set_App_Icon not found");
}

TEST(SetupApp, BuildsWindowMainHiddenThenShowsAndFocusesIt) {
  Fixture f;
  ASSERT_TRUE(f.setup());
  ASSERT_EQ(f.backend->windows.count("main"), 1u);
  const auto& main = f.backend->windows.at("main");
  const auto& spec = main.spec;
  EXPECT_EQ(spec.url.kind, shell::WindowUrl::Kind::App);
  EXPECT_EQ(spec.url.value, "index.html");
  EXPECT_EQ(spec.title, "Glintmere");
  EXPECT_EQ(spec.inner_size, (shell::LogicalSize{1280, 820}));
  EXPECT_EQ(spec.min_inner_size, (shell::LogicalSize{720, 480}));
  // The window starts hidden, and setup then records Show and Focus in that order, as checked on
  // the ops list below.
  EXPECT_FALSE(spec.visible) << "created hidden";
  EXPECT_EQ(spec.title_bar_style, shell::TitleBarStyle::Overlay);
  EXPECT_TRUE(spec.hidden_title);
  EXPECT_EQ(spec.traffic_light_position, (shell::LogicalPosition{18, 30}));
  EXPECT_TRUE(spec.transparent);
  // The application name in the user agent joins the package name and the version text, here
  // 0.8.0.
  EXPECT_EQ(spec.user_agent_application_name, "GlintmereDesktop/0.8.0");
  ASSERT_EQ(spec.initialization_scripts.size(), 2u);
  // The origin is injected only for the built-in scheme or localhost. Pages loaded from the hosted
  // site do not receive it.
  EXPECT_EQ(spec.initialization_scripts[0],
            "if (location.protocol === 'glintmere:' || location.hostname === 'localhost') "
            "window.__GLINTMERE_ORIGIN__ = \"https://mail.example.com\";");
  // The overlay title-bar flag is set only on the production and accounts origins.
  EXPECT_EQ(spec.initialization_scripts[1],
            "if (location.origin === \"https://mail.example.com\" || location.origin === "
            "\"https://accounts.example.com\") window.__GLINTMERE_TITLEBAR__ = 'overlay';");
  EXPECT_EQ(main.ops, (std::vector<shell::WindowOp>{shell::WindowOp::Show, shell::WindowOp::Focus}));
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.focused);
}

TEST(SetupApp, ScriptsQuoteOriginsAsJson) {
  // A port that is not the default stays; the default one is dropped from the serialization.
  EXPECT_EQ(origin_script(parsed("http://127.0.0.1:47801")),
            "if (location.protocol === 'glintmere:' || location.hostname === 'localhost') "
            "window.__GLINTMERE_ORIGIN__ = \"http://127.0.0.1:47801\";");
  EXPECT_NE(titlebar_script(parsed("https://a.example:443"), parsed("https://b.example")).find("\"https://a.example\""),
            std::string::npos);
}

// Each case plants one backend failure before the build. setup returns the backend's text
// unchanged.
TEST(SetupApp, FailuresThatEndStartUp) {
  struct Case {
    const char* what;
    std::function<void(TestBackend&)> arrange;
    std::string error;
  } cases[] = {
      {"build", [](TestBackend& b) { b.fail_build = "no display"; }, "no display"},
      {"show", [](TestBackend& b) { b.fail_op[shell::WindowOp::Show] = "cannot show"; }, "cannot show"},
      {"focus", [](TestBackend& b) { b.fail_op[shell::WindowOp::Focus] = "cannot focus"; }, "cannot focus"},
  };
  for (auto& c : cases) {
    // A fresh fixture per case keeps one case's planted failure from reaching the next.
    Fixture f(c.arrange);
    auto result = f.setup();
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
}

TEST(SetupApp, AGrantThatCannotBeAddedEndsStartUpBeforeAnyWindow) {
  Fixture f;
  // The hosted right already exists, so adding it again fails.
  ASSERT_TRUE(f.app->handle().authority().add_capability(hosted_origin_capability(f.production)));
  auto result = f.setup();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("hosted-origin"), std::string::npos);
  // Rights are granted before any window is built, so a failed grant leaves no window.
  EXPECT_TRUE(f.backend->windows.empty());
}

TEST(WindowEvents, ClosingMainHidesItAndOtherWindowsCloseNormally) {
  Fixture f;
  ASSERT_TRUE(f.setup());
  ASSERT_TRUE(shell::WindowBuilder("popup-1", shell::WindowUrl::external("https://mail.example.com/x"))
                  .build(f.app->handle()));
  for (const char* label : {"main", "popup-1"}) {
    bool prevented = false;
    // The close event carries a prevent callback. The handler calls it only for window "main".
    shell::WindowEvent close{shell::WindowEvent::Kind::CloseRequested, [&] { prevented = true; }};
    handle_window_event(*f.app->handle().get_window(label), close);
    EXPECT_EQ(prevented, std::string(label) == "main") << label;
  }
  // Window "main" is hidden but still exists. The popup's close was not prevented.
  EXPECT_FALSE(f.backend->windows.at("main").visible);
  EXPECT_TRUE(f.backend->windows.count("main"));
}

}  // namespace
}  // namespace glintmere
