// The navigation policy: which URLs stay inside, which go to the default handler, which go nowhere;
// popups the page opens; the page-load decision about the Dock badge.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "program_after_setup.hpp"
#include "shell/runtime/block_on.hpp"
#include "src/appearance/spawn_icon_update.hpp"
#include "src/navigation/is_app_page.hpp"
#include "src/navigation/open_outside.hpp"
#include "src/navigation/page_handlers.hpp"
#include "src/navigation/page_load.hpp"
#include "src/navigation/popup_window.hpp"
#include "src/navigation/url_policy.hpp"

namespace glintmere {
namespace {

using testing::error_of;
using testing::parsed;
using testing::Program;

const char* name_of(UrlPolicy policy) {
  switch (policy) {
    case UrlPolicy::Inside: return "Inside";
    case UrlPolicy::Outside: return "Outside";
    case UrlPolicy::Refuse: return "Refuse";
  }
  return "?";
}

struct PolicyCase {
  const char* url;
  UrlPolicy expected;
};

void expect_policies(const url::Url& production, const url::Url& accounts, const std::vector<PolicyCase>& cases) {
  for (const auto& c : cases) {
    auto url = url::parse(c.url);
    ASSERT_TRUE(url) << c.url << ": " << url.error();
    EXPECT_STREQ(name_of(classify_url(*url, production, accounts)), name_of(c.expected)) << c.url;
  }
}

TEST(ClassifyUrl, ProductionShapedOrigins) {
  using enum UrlPolicy;
  expect_policies(parsed("https://mail.example.com"), parsed("https://accounts.example.com"),
                  {
                      // The hosted web app, with its default port written out or its host in capitals.
                      {"https://mail.example.com/", Inside},
                      {"https://mail.example.com/inbox?folder=2#m1", Inside},
                      {"https://mail.example.com:443/inbox", Inside},
                      {"https://MAIL.Example.com/settings", Inside},
                      {"https://mail.example.com:8443/", Outside},
                      {"http://mail.example.com/", Outside},
                      {"http://mail.example.com:443/", Outside},
                      {"wss://mail.example.com/", Refuse},
                      {"ftp://mail.example.com/", Refuse},
                      // The accounts site.
                      {"https://accounts.example.com/signin", Inside},
                      {"https://accounts.example.com:443/", Inside},
                      {"http://accounts.example.com/signin", Outside},
                      {"https://accounts.example.com:444/signin", Outside},
                      // Blob URLs carry the origin of the page that made them.
                      {"blob:https://mail.example.com/6f1c1b0e-2f0a-4c55-9a57-0f6c6c3a7d10", Inside},
                      {"blob:https://mail.example.com:443/6f1c1b0e", Inside},
                      {"blob:https://other.example.net/6f1c1b0e", Refuse},
                      {"blob:https://accounts.example.com/6f1c1b0e", Refuse},
                      {"blob:not a url", Refuse},
                      // about: pages.
                      {"about:blank", Inside},
                      {"about:srcdoc", Inside},
                      // The built-in pages: exactly glintmere://localhost with no port.
                      {"glintmere://localhost/index.html", Inside},
                      {"GLINTMERE://localhost/loader.js", Inside},
                      {"glintmere://localhost:/index.html", Inside},
                      {"glintmere://localhost:8080/index.html", Refuse},
                      {"glintmere://localhost:80/index.html", Refuse},
                      {"glintmere://example.com/index.html", Refuse},
                      {"glintmere://LOCALHOST/index.html", Refuse},
                      {"glintmere://localhost.example.com/", Refuse},
                      {"glintmere:index.html", Refuse},
                      {"glintmere-ipc://localhost/set_app_icon", Refuse},
                      // Everything else on the web, and mail links, go to the default handler.
                      {"https://example.org/", Outside},
                      {"http://example.org/page", Outside},
                      {"mailto:ada@example.com?subject=Hi", Outside},
                      {"MAILTO:ada@example.com", Outside},
                      // Schemes nobody may open.
                      {"file:///etc/passwd", Refuse},
                      {"data:text/html,<p>hi</p>", Refuse},
                      {"tel:+4930123456", Refuse},
                      {"javascript:alert(1)", Refuse},
                      {"ws://mail.example.com/", Refuse},
                      {"com.glintmere.desktop.share:abc", Refuse},
                  });
}

TEST(ClassifyUrl, LoopbackOriginsAreTellApartByPort) {
  using enum UrlPolicy;
  // The test build's shape: both origins on one host, told apart by port alone.
  expect_policies(parsed("http://127.0.0.1:47801"), parsed("http://127.0.0.1:47802"),
                  {
                      {"http://127.0.0.1:47801/", Inside},
                      {"http://127.0.0.1:47801/settings", Inside},
                      {"http://127.0.0.1:47802/frame.html", Inside},
                      {"http://127.0.0.1:47803/frame.html", Outside},
                      {"http://127.0.0.1/", Outside},
                      {"https://127.0.0.1:47801/", Outside},
                      {"http://localhost:47801/", Outside},
                      {"blob:http://127.0.0.1:47801/0b7c", Inside},
                      {"blob:http://127.0.0.1:47803/0b7c", Refuse},
                  });
}

TEST(IsAppPage, OriginAndApiPaths) {
  const url::Url origin = parsed("https://mail.example.com");
  struct Case {
    const char* url;
    bool expected;
  };
  const Case cases[] = {
      {"https://mail.example.com/", true},
      {"https://mail.example.com:443/inbox", true},
      {"https://mail.example.com/settings", true},
      {"https://mail.example.com/api", true},
      {"https://mail.example.com/apiary", true},
      {"https://mail.example.com/API/health", true},
      {"https://mail.example.com/inbox?next=/api/x", true},
      {"https://mail.example.com/api/", false},
      {"https://mail.example.com/api/health", false},
      {"https://mail.example.com/api/desktop/update/x", false},
      {"http://mail.example.com/", false},
      {"https://mail.example.com:8443/", false},
      {"https://accounts.example.com/", false},
      {"https://accounts.example.com/signin", false},
      {"glintmere://localhost/index.html", false},
      {"about:blank", false},
      {"blob:https://mail.example.com/6f1c", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_page(parsed(c.url), origin), c.expected) << c.url;
}

TEST(PopupCounter, CountsFromOneAndWrapsAt32Bits) {
  PopupCounter counter;
  EXPECT_EQ(counter.take(), 1u);
  EXPECT_EQ(counter.take(), 2u);
  EXPECT_EQ(counter.take(), 3u);
  counter.next = 4294967295u;
  EXPECT_EQ(counter.take(), 4294967295u);
  EXPECT_EQ(counter.take(), 0u);
  EXPECT_EQ(popup_label(1), "popup-1");
  EXPECT_EQ(popup_label(4294967295u), "popup-4294967295");
}

struct LoadCase {
  const char* url;
  shell::PageLoadEvent event;
  bool clears;
};

TEST(PageLoad, BadgeIsClearedOnlyOnFinishedSignInPages) {
  using enum shell::PageLoadEvent;
  const url::Origin accounts = parsed("https://accounts.example.com").origin();
  const LoadCase cases[] = {
      {"https://mail.example.com/login", Finished, true},
      {"https://mail.example.com/login?next=%2Finbox#top", Finished, true},
      {"https://accounts.example.com/login", Finished, true},
      {"https://elsewhere.example.net/login", Finished, true},
      {"glintmere://localhost/login", Finished, true},
      {"https://accounts.example.com/signin", Finished, true},
      {"https://accounts.example.com:443/signin?return=%2F#f", Finished, true},
      {"https://mail.example.com/login", Started, false},
      {"https://accounts.example.com/signin", Started, false},
      {"https://mail.example.com/login/", Finished, false},
      {"https://mail.example.com/Login", Finished, false},
      {"https://mail.example.com/login.html", Finished, false},
      {"https://mail.example.com/signin", Finished, false},
      {"https://accounts.example.com/signin/", Finished, false},
      {"https://accounts.example.com:444/signin", Finished, false},
      {"http://accounts.example.com/signin", Finished, false},
      {"https://accounts.example.com/", Finished, false},
      {"not a url", Finished, false},
      {"", Finished, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(load_clears_badge(c.url, c.event, accounts), c.clears)
        << c.url << (c.event == Started ? " (started)" : " (finished)");
}

// The program with window "main" made by the setup hook, over the double.
struct Navigation : ::testing::Test {
  Program p;
  std::weak_ptr<shell::AppCore> core = p.backend->core();
  long baseline = 0;

  void SetUp() override {
    ASSERT_TRUE(p.setup_result) << p.setup_result.error();
    // The setup hook's icon thread holds the application for a while; the count is taken without it.
    ASSERT_TRUE(wait_for_icon_threads(std::chrono::seconds(60)));
    baseline = core.use_count();
  }

  // Popup windows, by label.
  std::vector<std::string> popups() const {
    std::vector<std::string> out;
    for (const auto& [label, record] : p.backend->windows)
      if (label.starts_with("popup-")) out.push_back(label);
    return out;
  }

  // Spawned popup tasks hold the application; each must have let go before the test ends, or the
  // application would end on a runtime thread.
  bool tasks_done() {
    return p.run_until([&] { return core.use_count() == baseline; });
  }

  void TearDown() override { EXPECT_TRUE(tasks_done()); }
};

TEST_F(Navigation, PopupWindowSettings) {
  const std::uint32_t first = popup_counter().next.load();
  const std::string url = "https://mail.example.com/compose?to=ada";
  runtime::block_on(p.handle().runtime(), open_popup_window(p.handle(), parsed(url.c_str()), p.production, p.accounts));
  ASSERT_TRUE(p.run_until([&] { return popups().size() == 1; }));

  const std::string label = "popup-" + std::to_string(first);
  ASSERT_EQ(popups(), std::vector<std::string>{label});
  const shell::WindowSpec& spec = p.backend->windows.at(label).spec;
  EXPECT_EQ(spec.url.kind, shell::WindowUrl::Kind::External);
  EXPECT_EQ(spec.url.value, url);
  EXPECT_EQ(spec.title, "Glintmere");
  EXPECT_EQ(spec.inner_size, (shell::LogicalSize{960, 720}));
  // Nothing else of window "main": no scripts, no page-load handler, the shell's defaults elsewhere.
  EXPECT_TRUE(spec.initialization_scripts.empty());
  EXPECT_FALSE(spec.on_page_load);
  EXPECT_FALSE(spec.min_inner_size);
  EXPECT_TRUE(spec.visible);
  EXPECT_EQ(spec.title_bar_style, shell::TitleBarStyle::Visible);
  EXPECT_FALSE(spec.transparent);
  EXPECT_FALSE(spec.user_agent_application_name);
  // The page handlers, as every window has them.
  EXPECT_FALSE(spec.drag_drop_handler_enabled);
  EXPECT_TRUE(spec.on_navigation);
  EXPECT_TRUE(spec.on_new_window);
  // And no command rights: the capabilities name window "main" only.
  EXPECT_EQ(error_of(p.backend->invoke(label, "https://mail.example.com", "core:app|version")),
            "Command core:app|version not allowed by ACL");
  EXPECT_EQ(error_of(p.backend->invoke(label, "https://mail.example.com", "set_unread_count",
                                                nlohmann::json{{"count", 1}})),
            "Command set_unread_count not allowed by ACL");
}

TEST_F(Navigation, NewWindowRequestsAlwaysDenyTheWebView) {
  const url::Url& production = p.production;
  const url::Url& accounts = p.accounts;
  struct Case {
    const char* url;
    const char* opened;  // handed to the default handler, or null
    bool popup;
  };
  const Case cases[] = {
      {"https://mail.example.com/message/42", nullptr, true},
      {"https://accounts.example.com/signin", nullptr, true},
      {"about:blank", nullptr, true},
      {"https://example.org/article", "https://example.org/article", false},
      {"http://mail.example.com/", "http://mail.example.com/", false},
      {"mailto:ada@example.com", "mailto:ada@example.com", false},
      {"file:///etc/passwd", nullptr, false},
      {"data:text/html,hi", nullptr, false},
      {"tel:+4930123456", nullptr, false},
      {"glintmere://localhost:1/index.html", nullptr, false},
      {"http://[::1", nullptr, false},  // no URL at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::uint32_t before = popup_counter().next.load();
    const std::size_t popups_before = popups().size();
    p.backend->opened_urls.clear();
    const shell::NewWindowFeatures features{shell::LogicalSize{300, 200}, shell::LogicalPosition{10, 10}};
    EXPECT_EQ(handle_new_window(p.handle(), production, accounts, c.url, features), shell::NewWindowResponse::Deny);
    if (c.popup) {
      ASSERT_TRUE(p.run_until([&] { return popups().size() == popups_before + 1; }));
      const auto& record = p.backend->windows.at("popup-" + std::to_string(before));
      EXPECT_EQ(record.spec.url.value, std::string(parsed(c.url).href()));
      // The features the page asked for are not taken.
      EXPECT_EQ(record.spec.inner_size, (shell::LogicalSize{960, 720}));
    }
    ASSERT_TRUE(tasks_done());
    EXPECT_EQ(popups().size(), popups_before + (c.popup ? 1 : 0));
    EXPECT_EQ(popup_counter().next.load(), before + (c.popup ? 1 : 0));
    if (c.opened) {
      EXPECT_EQ(p.backend->opened_urls, std::vector<std::string>{c.opened});
    } else {
      EXPECT_TRUE(p.backend->opened_urls.empty());
    }
  }
}

TEST_F(Navigation, PopupsAreNumberedInTurnAndOpenFurtherPopups) {
  const std::uint32_t first = popup_counter().next.load();
  handle_new_window(p.handle(), p.production, p.accounts, "https://mail.example.com/a", {});
  ASSERT_TRUE(p.run_until([&] { return popups().size() == 1; }));
  ASSERT_TRUE(tasks_done());
  handle_new_window(p.handle(), p.production, p.accounts, "https://mail.example.com/b", {});
  ASSERT_TRUE(p.run_until([&] { return popups().size() == 2; }));
  const std::string label_a = "popup-" + std::to_string(first), label_b = "popup-" + std::to_string(first + 1);
  EXPECT_EQ(p.backend->windows.at(label_a).spec.url.value, "https://mail.example.com/a");
  EXPECT_EQ(p.backend->windows.at(label_b).spec.url.value, "https://mail.example.com/b");

  // A popup's own handlers: an outside link goes to the default handler, a new window to a third popup.
  ASSERT_TRUE(tasks_done());
  const shell::WindowSpec spec = p.backend->windows.at(label_b).spec;
  EXPECT_FALSE(spec.on_navigation("https://example.org/x"));
  EXPECT_EQ(p.backend->opened_urls, std::vector<std::string>{"https://example.org/x"});
  EXPECT_TRUE(spec.on_navigation("https://mail.example.com/c"));
  EXPECT_EQ(spec.on_new_window("https://mail.example.com/c", {}), shell::NewWindowResponse::Deny);
  ASSERT_TRUE(p.run_until([&] { return popups().size() == 3; }));
  EXPECT_EQ(p.backend->windows.at("popup-" + std::to_string(first + 2)).spec.url.value, "https://mail.example.com/c");
}

TEST_F(Navigation, NavigationLetsInsideThroughAndHandsOutsideOut) {
  const shell::WindowBuilder builder =
      attach_page_handlers(shell::WindowBuilder("main", shell::WindowUrl::app("index.html")), p.handle(), p.production,
                           p.accounts);
  const auto& spec = builder.spec();
  EXPECT_FALSE(spec.drag_drop_handler_enabled);
  EXPECT_FALSE(spec.on_page_load);  // window "main" gets its page-load handler elsewhere
  struct Case {
    const char* url;
    bool allowed;
    const char* opened;
  };
  const Case cases[] = {
      {"https://mail.example.com/inbox", true, nullptr},
      {"https://accounts.example.com/signin", true, nullptr},
      {"glintmere://localhost/index.html", true, nullptr},
      {"about:blank", true, nullptr},
      {"blob:https://mail.example.com/1f2e", true, nullptr},
      {"https://example.org/", false, "https://example.org/"},
      {"https://mail.example.com:8443/x", false, "https://mail.example.com:8443/x"},
      {"mailto:ada@example.com", false, "mailto:ada@example.com"},
      {"file:///home/ada/secret.txt", false, nullptr},
      {"data:text/html,<script>1</script>", false, nullptr},
      {"tel:+4930123456", false, nullptr},
      {"blob:https://evil.example.net/1f2e", false, nullptr},
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    p.backend->opened_urls.clear();
    EXPECT_EQ(spec.on_navigation(c.url), c.allowed) << c.url;
    if (c.opened) {
      EXPECT_EQ(p.backend->opened_urls, std::vector<std::string>{c.opened}) << c.url;
    } else {
      EXPECT_TRUE(p.backend->opened_urls.empty()) << c.url;
    }
  }
}

TEST_F(Navigation, OpenerFailuresAreDropped) {
  p.backend->fail_open_url = "no handler for the scheme";
  EXPECT_FALSE(allow_navigation(p.handle(), parsed("https://example.org/"), p.production, p.accounts));
  open_outside(p.handle(), parsed("mailto:ada@example.com"), p.production, p.accounts);
  EXPECT_TRUE(p.backend->opened_urls.empty());
}

TEST(OpenOutside, NeedsTheUrlOpener) {
  // A program that did not register the opener facility opens nothing.
  Program p(false);
  auto opened = p.handle().open_url("https://example.org/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "the URL opener is not registered");
  open_outside(p.handle(), parsed("https://example.org/"), p.production, p.accounts);
  EXPECT_TRUE(p.backend->opened_urls.empty());
}

// Window "main" as the setup hook builds it.
struct MainWindow : ::testing::Test {
  std::optional<Program> p{std::in_place};
  shell::testing::TestBackend* backend = p->backend;
  void SetUp() override { ASSERT_TRUE(p->setup_result) << p->setup_result.error(); }
};

TEST_F(MainWindow, HasThePageHandlersAndThePageLoadHandler) {
  const shell::WindowSpec& spec = backend->windows.at("main").spec;
  EXPECT_FALSE(spec.drag_drop_handler_enabled);
  ASSERT_TRUE(spec.on_navigation);
  ASSERT_TRUE(spec.on_new_window);
  ASSERT_TRUE(spec.on_page_load);
  EXPECT_EQ(spec.initialization_scripts.size(), 2u);  // the page-load handler sits between them, scripts unchanged

  EXPECT_FALSE(spec.on_navigation("https://example.org/"));
  EXPECT_EQ(backend->opened_urls, std::vector<std::string>{"https://example.org/"});
  EXPECT_TRUE(spec.on_navigation("https://accounts.example.com/signin"));

  // The page-load handler runs for every load event without touching the window.
  const shell::Window main = *p->handle().get_window("main");
  for (auto event : {shell::PageLoadEvent::Started, shell::PageLoadEvent::Finished})
    spec.on_page_load(main, "https://accounts.example.com/signin", event);
  EXPECT_TRUE(backend->windows.at("main").navigations.empty());
  EXPECT_TRUE(backend->windows.at("main").evaluated.empty());
}

TEST_F(MainWindow, HandlersOutliveNoApplication) {
  // The handlers hold the application weakly: once it is gone they refuse everything and open nothing.
  const shell::WindowSpec spec = backend->windows.at("main").spec;
  std::weak_ptr<shell::AppCore> core = backend->core();
  // The setup hook's icon thread holds the application until it ends.
  ASSERT_TRUE(wait_for_icon_threads(std::chrono::seconds(60)));
  p.reset();
  ASSERT_TRUE(core.expired());
  EXPECT_FALSE(spec.on_navigation("https://mail.example.com/"));
  EXPECT_EQ(spec.on_new_window("https://mail.example.com/", {}), shell::NewWindowResponse::Deny);
}

}  // namespace
}  // namespace glintmere
