// The notification set-up step, the delegate's click and "Copy code" paths, and the unread badge,
// against the shell's double and recording services.
#include <gtest/gtest.h>

#include "notification_doubles.hpp"
#include "program_app_fixture.hpp"
#include "src/navigation/page_load.hpp"
#include "src/notifications/available.hpp"
#include "src/notifications/mail_notification_delegate.hpp"
#include "src/notifications/notification_setup.hpp"

namespace glintmere {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using nlohmann::json;
using shell::WindowOp;
using testing::json_of;
using testing::kAccounts;
using testing::kHosted;
using testing::ProgramApp;
using testing::ServiceRecord;

struct ProgramWithServices {
  ServiceRecord record;
  std::optional<ProgramApp> p;

  explicit ProgramWithServices(std::function<void(ServiceRecord&)> arrange = {}) {
    if (arrange) arrange(record);
    p.emplace(true, record.registered());
  }
  const shell::AppHandle& app() { return p->handle(); }
  std::optional<bool> available() {
    const Available* found = app().try_state<Available>();
    return found ? std::optional<bool>(found->value) : std::nullopt;
  }
};

TEST(NotificationSetup, WhenTheCentreCanBeUsed) {
  struct Case {
    const char* name;
    std::optional<std::string> identifier;
    std::optional<std::filesystem::path> bundle;
    bool available;
  } cases[] = {
      {"an application bundle", "com.glintmere.desktop", "/opt/glintmere/Glintmere.app", true},
      {"a bundle called just .app", "com.glintmere.desktop", "/tmp/.app", true},
      {"a bare executable", std::nullopt, std::nullopt, false},
      {"no identifier", std::nullopt, "/opt/glintmere/Glintmere.app", false},
      {"not an .app folder", "com.glintmere.desktop", "/opt/glintmere/Glintmere", false},
      {"case counts", "com.glintmere.desktop", "/opt/glintmere/Glintmere.APP", false},
      {"too short", "com.glintmere.desktop", "app", false},
  };
  for (const auto& c : cases) {
    ProgramWithServices s([&](ServiceRecord& r) {
      r.identifier = c.identifier;
      r.bundle = c.bundle;
    });
    CaptureStderr();
    setup_notifications(s.app());
    EXPECT_EQ(GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(s.available(), c.available) << c.name;
    if (c.available) {
      EXPECT_NE(s.record.center.delegate(), nullptr) << c.name;
      EXPECT_EQ(s.record.center.categories(),
                (std::vector<platform::NotificationCategory>{{"someone.else", {{"reply", "Reply"}}},
                                                             {"glintmere.code", {{"copy-code", "Copy code"}}}}));
      EXPECT_EQ(s.record.center.authorization_options(), std::vector<unsigned>{7u}) << c.name;
    } else {
      // Nothing else happens: no delegate, no category, no request for leave.
      EXPECT_EQ(s.record.center.delegate(), nullptr) << c.name;
      EXPECT_EQ(s.record.center.categories().size(), 1u) << c.name;
      EXPECT_TRUE(s.record.center.authorization_options().empty()) << c.name;
    }
  }
  // Without services at all the program counts as outside its bundle.
  ProgramApp bare;
  setup_notifications(bare.handle());
  ASSERT_NE(bare.handle().try_state<Available>(), nullptr);
  EXPECT_FALSE(bare.handle().try_state<Available>()->value);
}

TEST(NotificationSetup, TheAnswerToTheRequestForLeave) {
  struct Case {
    bool granted;
    std::optional<std::string> error;
    const char* line;
  } cases[] = {
      {true, std::nullopt, ""},
      {false, std::nullopt, "[glintmere] notification authorization denied\n"},
      {false, "The name org.freedesktop.Notifications was not provided by any .service files",
       "[glintmere] notification authorization: The name org.freedesktop.Notifications was not provided by any "
       ".service files\n"},
  };
  for (const auto& c : cases) {
    ProgramWithServices s;
    setup_notifications(s.app());
    CaptureStderr();
    s.record.center.answer_authorization(c.granted, c.error);
    EXPECT_EQ(GetCapturedStderr(), c.line);
  }
}

TEST(NotificationSetup, TheDelegateIsMadeOnceAndHeldByTheProgram) {
  ProgramWithServices s;
  setup_notifications(s.app());
  auto first = s.record.center.delegate();
  ASSERT_NE(first, nullptr);
  // Asked again (it never is, but a second set-up must not make a second delegate).
  setup_notifications(s.app());
  EXPECT_EQ(s.record.center.delegate(), first);
  // The centre holds it weakly; the program keeps it alive.
  first.reset();
  EXPECT_NE(s.record.center.delegate(), nullptr);
}

TEST(NotificationSetup, FrontmostIsWindowMainWithTheFocus) {
  ProgramWithServices s;
  setup_notifications(s.app());
  auto probe = s.record.center.probe();
  ASSERT_TRUE(probe);
  EXPECT_FALSE(probe());  // no window "main" yet
  s.p->open_window("main", std::string(kHosted) + "/inbox");
  EXPECT_FALSE(probe());
  ASSERT_TRUE(s.app().get_window("main")->set_focus());
  EXPECT_TRUE(probe());
  ASSERT_TRUE(s.app().get_window("main")->hide());
  EXPECT_FALSE(probe());
}

// A delegate over the program with window "main" showing `page`, hidden and minimized, so that
// bringing it forward shows.
struct Clicks : ProgramWithServices {
  std::shared_ptr<platform::NotificationDelegate> delegate;

  explicit Clicks(const std::string& page = std::string(kHosted) + "/inbox") {
    setup_notifications(app());
    delegate = record.center.delegate();
    p->open_window("main", page);
    (void)app().get_window("main")->hide();
    p->backend->windows.at("main").minimized = true;
    p->backend->windows.at("main").ops.clear();
  }

  // The person picks `action` on a notification that carries `info`; the delegate's completion is
  // counted. Then the main thread runs what was posted.
  void respond(std::string action, std::map<std::string, std::string> info,
               std::optional<std::string> token = std::nullopt) {
    platform::NotificationResponse response{std::move(action),
                                            {"ID", {"New mail", "From Ada", std::nullopt, "", std::move(info)}},
                                            std::move(token)};
    int completed = 0;
    delegate->did_receive(response, [&] { ++completed; });
    EXPECT_EQ(completed, 1);
    p->backend->run_pending();
  }

  const shell::testing::WindowRecord& main() { return p->backend->windows.at("main"); }
  bool came_forward() {
    return main().ops == std::vector<WindowOp>{WindowOp::Unminimize, WindowOp::Show, WindowOp::Focus};
  }
};

const std::map<std::string, std::string> kTargetInfo{{"glintmereTarget", R"({"accountId":"a","path":"/x","uid":7})"}};
const char kOpenMailScript[] =
    R"(window.dispatchEvent(new CustomEvent('glintmere:open-mail', { detail: {"accountId":"a","path":"/x","uid":7} }));)";

TEST(NotificationClicks, AClickBringsTheProgramForwardAndOpensTheMail) {
  Clicks c;
  CaptureStderr();
  c.respond("default", kTargetInfo, "token-1");
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_TRUE(c.came_forward());
  EXPECT_EQ(c.main().evaluated, std::vector<std::string>{kOpenMailScript});
  EXPECT_EQ(c.p->backend->activation_tokens, std::vector<std::string>{"token-1"});
}

TEST(NotificationClicks, ClicksThatBringTheProgramForwardWithoutAnEvent) {
  struct Case {
    const char* name;
    std::string page;
    std::map<std::string, std::string> info;
    const char* line;
  } cases[] = {
      {"no target", std::string(kHosted) + "/inbox", {{"glintmereCode", "1234"}}, ""},
      {"a page of another origin", std::string(kAccounts) + "/signin", kTargetInfo, ""},
      {"the built-in page", std::string(shell::kAssetOrigin) + "/index.html", kTargetInfo, ""},
      {"a saved path of spaces", std::string(kHosted) + "/inbox", {{"glintmereTarget", R"({"accountId":"a","path":"   "})"}},
       "[glintmere] invalid saved notification target: path must contain 1 to 1024 characters\n"},
      {"a saved target that is not JSON", std::string(kHosted) + "/inbox", {{"glintmereTarget", "{"}},
       "[glintmere] invalid saved notification target: EOF while parsing an object at line 1 column 1\n"},
  };
  for (const auto& test : cases) {
    Clicks c(test.page);
    CaptureStderr();
    c.respond("default", test.info);
    EXPECT_EQ(GetCapturedStderr(), test.line) << test.name;
    EXPECT_TRUE(c.came_forward()) << test.name;
    EXPECT_TRUE(c.main().evaluated.empty()) << test.name;
  }
}

TEST(NotificationClicks, WhileAQuitIsUnderWayAClickDoesNothing) {
  Clicks c;
  c.p->set_phase(QuitPhase::AskedPage);
  c.respond("default", kTargetInfo, "token-1");
  EXPECT_TRUE(c.main().ops.empty());
  EXPECT_TRUE(c.main().evaluated.empty());
  EXPECT_TRUE(c.p->backend->activation_tokens.empty());
}

TEST(NotificationClicks, FailuresOnTheWayAreWritten) {
  {
    Clicks c;
    c.p->backend->fail_eval = "the web view is gone";
    CaptureStderr();
    c.respond("default", kTargetInfo);
    EXPECT_EQ(GetCapturedStderr(), "[glintmere] open notification mail: the web view is gone\n");
  }
  {
    Clicks c;
    c.p->backend->end_loop();
    CaptureStderr();
    c.respond("default", kTargetInfo);
    c.respond("copy-code", {{"glintmereCode", "1234"}});
    EXPECT_EQ(GetCapturedStderr(),
              "[glintmere] activate notification: the event loop has ended\n"
              "[glintmere] copy notification code: the event loop has ended\n");
    EXPECT_TRUE(c.record.pasteboard.empty());
  }
}

TEST(NotificationClicks, CopyCodePutsTheCodeOnThePasteboard) {
  Clicks c;
  CaptureStderr();
  c.respond("copy-code", {{"glintmereCode", " 123 456 "}, {"glintmereTarget", kTargetInfo.at("glintmereTarget")}});
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(c.record.pasteboard, std::vector<std::string>{" 123 456 "});
  // Copying does not bring the program forward or open the mail.
  EXPECT_TRUE(c.main().ops.empty());
  EXPECT_TRUE(c.main().evaluated.empty());

  // Nothing to copy, or another action: nothing happens.
  c.respond("copy-code", kTargetInfo);
  c.respond("reply", {{"glintmereCode", "999"}});
  EXPECT_EQ(c.record.pasteboard.size(), 1u);
  EXPECT_TRUE(c.main().ops.empty());

  // During a quit the code is still copied.
  c.p->set_phase(QuitPhase::AskedPage);
  c.respond("copy-code", {{"glintmereCode", "42"}});
  EXPECT_EQ(c.record.pasteboard, (std::vector<std::string>{" 123 456 ", "42"}));

  c.record.pasteboard_refuses = true;
  CaptureStderr();
  c.respond("copy-code", {{"glintmereCode", "43"}});
  EXPECT_EQ(GetCapturedStderr(), "[glintmere] the pasteboard refused the notification code\n");
}

TEST(NotificationClicks, WhileFrontmostANotificationIsListedAndShownWithoutSound) {
  Clicks c;
  unsigned options = 0;
  c.delegate->will_present({}, [&](unsigned chosen) { options = chosen; });
  EXPECT_EQ(options, 24u);
  EXPECT_EQ(options, platform::kPresentList | platform::kPresentBanner);
}

TEST(UnreadBadge, TheCountOnTheBadgeOfWindowMain) {
  ServiceRecord record;
  ProgramApp p(true, record.registered());
  const std::string app_id = p.handle().context().config.app_identifier;
  // No window "main": nothing to badge.
  EXPECT_EQ(json_of(p.invoke(kHosted, "set_unread_count", json{{"count", 5}})), "null");
  EXPECT_TRUE(record.badges.empty());

  p.open_window("main", std::string(kHosted) + "/inbox");
  for (std::uint32_t count : {5u, 0u, 4294967295u})
    EXPECT_EQ(json_of(p.invoke(kHosted, "set_unread_count", json{{"count", count}})), "null");
  EXPECT_EQ(record.badges, (std::vector<std::pair<std::string, std::uint32_t>>{
                               {app_id, 5u}, {app_id, 0u}, {app_id, 4294967295u}}));
  // An argument error leaves the badge alone.
  EXPECT_NE(json_of(p.invoke(kHosted, "set_unread_count", json{{"count", -1}})), "null");
  EXPECT_EQ(record.badges.size(), 3u);

  // A sign-in page clears it.
  const auto accounts = url::parse(kAccounts)->origin();
  handle_page_load(p.handle(), accounts, std::string(kHosted) + "/login", shell::PageLoadEvent::Finished);
  handle_page_load(p.handle(), accounts, std::string(kHosted) + "/inbox", shell::PageLoadEvent::Finished);
  handle_page_load(p.handle(), accounts, std::string(kHosted) + "/login", shell::PageLoadEvent::Started);
  EXPECT_EQ(record.badges.size(), 4u);
  EXPECT_EQ(record.badges.back(), std::make_pair(app_id, 0u));
}

}  // namespace
}  // namespace glintmere
