// The bus notification centre against a recording notification server on a private test bus: what
// Notify carries, what comes back from clicks, sounds, frontmost presentation, the server's absence,
// and how long a notification is kept for a click.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "notification_server_double.hpp"
#include "platform/notifications/bus_notification_center.hpp"
#include "temp_folder.hpp"

namespace glintmere {
namespace {

using platform::BusCenterSettings;
using platform::BusNotificationCenter;
using platform::NotificationCategory;
using platform::NotificationRequest;
using platform::NotificationResponse;
using testing::NotificationServerDouble;
using testing::NotifyCall;

// One private bus for the whole file (starting a dbus-daemon per test would cost more than the tests).
class PrivateBus : public ::testing::Environment {
 public:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address = g_test_dbus_get_bus_address(bus_);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  static inline std::string address;

 private:
  GTestDBus* bus_ = nullptr;
};

const auto* const kPrivateBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// A value handed over from the centre's thread.
template <class T>
struct Handed {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<T> values;
  void put(T value) {
    std::lock_guard guard(mutex);
    values.push_back(std::move(value));
    arrived.notify_all();
  }
  // The first `count` values, after waiting for them; fails the test after a generous limit.
  std::vector<T> wait(std::size_t count = 1) {
    std::unique_lock guard(mutex);
    EXPECT_TRUE(arrived.wait_for(guard, std::chrono::seconds(20), [&] { return values.size() >= count; }))
        << values.size() << " of " << count;
    return values;
  }
  std::size_t size() {
    std::lock_guard guard(mutex);
    return values.size();
  }
};

struct RecordingDelegate final : platform::NotificationDelegate {
  unsigned answer = platform::kPresentList | platform::kPresentBanner;
  Handed<std::string> presented;  // request identifiers
  Handed<NotificationResponse> responses;
  void will_present(const NotificationRequest& request, std::function<void(unsigned)> completion) override {
    presented.put(request.identifier);
    completion(answer);
  }
  void did_receive(const NotificationResponse& response, std::function<void()> completion) override {
    responses.put(response);
    completion();
  }
};

struct Centre {
  testing::TempFolder resources;
  Handed<std::filesystem::path> played;
  std::unique_ptr<BusNotificationCenter> center;

  Centre() {
    std::ofstream(resources.path() / "chime.wav") << "RIFF";
    BusCenterSettings settings;
    settings.bus_address = PrivateBus::address;
    settings.app_name = "Glintmere";
    settings.app_icon = "com.glintmere.desktop";
    settings.desktop_entry = "com.glintmere.desktop";
    settings.resources = resources.path();
    settings.play_sound = [this](const std::filesystem::path& file) { played.put(file); };
    center = std::make_unique<BusNotificationCenter>(std::move(settings));
    center->set_categories({NotificationCategory{"glintmere.code", {{"copy-code", "Copy code"}}}});
  }

  // Waits until the centre keeps `count` notifications (signals reach it a little after they are
  // sent); the count it ends with.
  std::size_t kept_after_signals(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t now = center->kept_count();
    while (now != count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      now = center->kept_count();
    }
    return now;
  }

  // Posts and waits for the completion: the error, or none.
  std::optional<std::string> add(NotificationRequest request) {
    Handed<std::optional<std::string>> done;
    center->add(std::move(request), [&](std::optional<std::string> error) { done.put(std::move(error)); });
    return done.wait().at(0);
  }
};

NotificationRequest request(std::string id, std::optional<std::string> sound = std::nullopt,
                            std::string category = "", std::map<std::string, std::string> info = {}) {
  return NotificationRequest{std::move(id), {"New mail", "From Ada", std::move(sound), std::move(category), std::move(info)}};
}

TEST(BusNotificationCenter, NotifyCarriesTitleBodyActionsAndHints) {
  NotificationServerDouble server(PrivateBus::address, {"actions", "body"});
  Centre c;
  struct Case {
    const char* name;
    NotificationRequest posted;
    std::vector<std::string> actions;
  } cases[] = {
      {"no category", request("A"), {"default", "Open"}},
      {"the code category", request("B", std::nullopt, "glintmere.code"), {"default", "Open", "copy-code", "Copy code"}},
      {"a category no one registered", request("C", std::nullopt, "elsewhere"), {"default", "Open"}},
  };
  std::size_t count = 0;
  for (const auto& test : cases) {
    ASSERT_EQ(c.add(test.posted), std::nullopt) << test.name;
    ASSERT_TRUE(server.wait_for_calls(++count));
    const NotifyCall call = server.calls().back();
    EXPECT_EQ(call.app_name, "Glintmere") << test.name;
    EXPECT_EQ(call.replaces_id, 0u);
    EXPECT_EQ(call.app_icon, "com.glintmere.desktop");
    EXPECT_EQ(call.summary, "New mail");
    EXPECT_EQ(call.body, "From Ada");
    EXPECT_EQ(call.actions, test.actions) << test.name;
    EXPECT_EQ(call.hints, (std::map<std::string, std::string>{{"desktop-entry", "'com.glintmere.desktop'"},
                                                              {"suppress-sound", "true"}}))
        << test.name;
    EXPECT_EQ(call.expire_timeout, -1);
  }
  // What the server can do was asked once, for the first notification.
  EXPECT_EQ(server.capability_questions(), 1u);
}

// A title and a body as a page or a file name gives them, and what each kind of server must receive.
struct ShownText {
  const char* name;
  std::string title;
  std::string body;
  std::string summary;      // the title as sent, to any server
  std::string plain_body;   // the body for a server that shows it as text
  std::string markup_body;  // the body for a server that reads markup
};

std::vector<ShownText> shown_texts() {
  using namespace std::string_literals;
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  return {
      {"tags and an entity", "New mail", "Preview: use <i>tags</i> like <b>this</b>; AT&amp;T", "New mail",
       "Preview: use <i>tags</i> like <b>this</b>; AT&amp;T",
       "Preview: use &lt;i&gt;tags&lt;/i&gt; like &lt;b&gt;this&lt;/b&gt;; AT&amp;amp;T"},
      {"a link, a picture and quotes", "Security", R"(<a href="https://x.example/">Verify</a><img src='/tmp/x.png'/>)",
       "Security", R"(<a href="https://x.example/">Verify</a><img src='/tmp/x.png'/>)",
       "&lt;a href=&quot;https://x.example/&quot;&gt;Verify&lt;/a&gt;&lt;img src=&#39;/tmp/x.png&#39;/&gt;"},
      {"a title is never markup", "<b>Ada</b> & AT&amp;T", "b", "<b>Ada</b> & AT&amp;T", "b", "b"},
      {"NUL in title and body", "a\0b"s, "x\0<y>\0"s, "a" + r + "b", "x" + r + "<y>" + r, "x" + r + "&lt;y&gt;" + r},
      {"NUL first", "\0title"s, "\0\0"s, r + "title", r + r, r + r},
      {"not UTF-8", "caf\xC3", "\xFF<", "caf" + r, r + "<", r + "&lt;"},
      {"empty", "", "", "", "", ""},
  };
}

TEST(BusNotificationCenter, TitlesAndBodiesAreShownAsWritten) {
  for (bool markup : {false, true}) {
    NotificationServerDouble server(PrivateBus::address,
                                    markup ? std::vector<std::string>{"actions", "body", "body-markup"}
                                           : std::vector<std::string>{"actions", "body"});
    Centre c;
    std::size_t count = 0;
    for (const auto& test : shown_texts()) {
      // A new-mail notification, and a plain one (download notices, the fallback).
      for (bool plain : {false, true}) {
        if (plain) {
          Handed<std::optional<std::string>> done;
          c.center->show_plain(test.title, test.body, [&](std::optional<std::string> error) { done.put(error); });
          ASSERT_EQ(done.wait().at(0), std::nullopt);
        } else {
          ASSERT_EQ(c.add(NotificationRequest{"A", {test.title, test.body, std::nullopt, "", {}}}), std::nullopt);
        }
        ASSERT_TRUE(server.wait_for_calls(++count));
        const NotifyCall call = server.calls().back();
        EXPECT_EQ(call.summary, test.summary) << test.name << (plain ? ", plain" : "") << (markup ? ", markup" : "");
        EXPECT_EQ(call.body, markup ? test.markup_body : test.plain_body)
            << test.name << (plain ? ", plain" : "") << (markup ? ", markup" : "");
      }
    }
    EXPECT_EQ(server.capability_questions(), 1u) << markup;
  }
}

TEST(BusNotificationCenter, EachServerThatTakesTheNameIsAskedWhatItCanDo) {
  Centre c;
  const std::string body = "<b>AT&T</b>";
  for (bool markup : {true, false, true}) {
    {
      NotificationServerDouble server(PrivateBus::address, markup ? std::vector<std::string>{"body", "body-markup"}
                                                                  : std::vector<std::string>{"body"});
      ASSERT_EQ(c.add(NotificationRequest{"A", {"t", body, std::nullopt, "", {}}}), std::nullopt);
      Handed<std::optional<std::string>> done;
      c.center->show_plain("t", body, [&](std::optional<std::string> error) { done.put(error); });
      ASSERT_EQ(done.wait().at(0), std::nullopt);
      ASSERT_TRUE(server.wait_for_calls(2));
      for (const auto& call : server.calls())
        EXPECT_EQ(call.body, markup ? "&lt;b&gt;AT&amp;T&lt;/b&gt;" : body) << markup;
      EXPECT_EQ(server.capability_questions(), 1u) << markup;
    }
    // Once the centre has seen the server go (the notification it kept went with it), the next server
    // is asked anew.
    EXPECT_EQ(c.kept_after_signals(0), 0u);
  }
}

TEST(BusNotificationCenter, AServerThatDoesNotSayWhatItCanDoGetsEscapedBodiesAndIsAskedAgain) {
  NotificationServerDouble server(PrivateBus::address, {"actions", "body", "sound"});
  server.refuse_capabilities();
  Centre c;
  const auto chime = c.resources.path() / "chime.wav";
  for (std::size_t count = 1; count <= 2; ++count) {
    ASSERT_EQ(c.add(NotificationRequest{"A", {"t", "<b>x</b>", "chime.wav", "", {}}}), std::nullopt);
    ASSERT_TRUE(server.wait_for_calls(count));
    const NotifyCall call = server.calls().back();
    EXPECT_EQ(call.body, "&lt;b&gt;x&lt;/b&gt;");
    // Nor is the server trusted to play the sound: it is played here.
    EXPECT_FALSE(call.hints.contains("sound-file"));
    EXPECT_EQ(c.played.wait(count).size(), count);
    EXPECT_EQ(server.capability_questions(), count);
  }
}

TEST(BusNotificationCenter, ASoundGoesToTheServerThatPlaysSoundsAndIsPlayedHereOtherwise) {
  for (bool server_sounds : {true, false}) {
    NotificationServerDouble server(PrivateBus::address,
                                    server_sounds ? std::vector<std::string>{"actions", "sound"}
                                                  : std::vector<std::string>{"actions", "body"});
    Centre c;
    const auto chime = c.resources.path() / "chime.wav";
    ASSERT_EQ(c.add(request("A", "chime.wav")), std::nullopt);
    ASSERT_EQ(c.add(request("B", "missing.wav")), std::nullopt);
    ASSERT_TRUE(server.wait_for_calls(2));
    const auto calls = server.calls();
    if (server_sounds) {
      EXPECT_EQ(calls[0].hints.at("sound-file"), "'" + chime.string() + "'");
      EXPECT_FALSE(calls[0].hints.contains("suppress-sound"));
      EXPECT_EQ(c.played.size(), 0u);
    } else {
      EXPECT_FALSE(calls[0].hints.contains("sound-file"));
      EXPECT_EQ(calls[0].hints.at("suppress-sound"), "true");
      EXPECT_EQ(c.played.wait(1), std::vector<std::filesystem::path>{chime});
    }
    // A sound file that is not there is no sound at all, not the server's own.
    EXPECT_FALSE(calls[1].hints.contains("sound-file"));
    EXPECT_EQ(calls[1].hints.at("suppress-sound"), "true");
    // Asked once per server, not per notification.
    EXPECT_EQ(server.capability_questions(), 1u) << server_sounds;
    EXPECT_LE(c.played.size(), 1u);
  }
}

TEST(BusNotificationCenter, WhileFrontmostTheDelegateDecides) {
  NotificationServerDouble server(PrivateBus::address, {"actions", "sound"});
  Centre c;
  auto delegate = std::make_shared<RecordingDelegate>();
  c.center->set_delegate(delegate);
  bool frontmost = false;
  c.center->set_frontmost_probe([&] { return frontmost; });

  // In the background the delegate is not asked and the sound plays.
  ASSERT_EQ(c.add(request("back", "chime.wav")), std::nullopt);
  ASSERT_TRUE(server.wait_for_calls(1));
  EXPECT_TRUE(server.calls()[0].hints.contains("sound-file"));
  EXPECT_EQ(delegate->presented.size(), 0u);

  // Frontmost, list and banner: shown, without its sound.
  frontmost = true;
  ASSERT_EQ(c.add(request("front", "chime.wav")), std::nullopt);
  ASSERT_TRUE(server.wait_for_calls(2));
  EXPECT_EQ(delegate->presented.wait(1), std::vector<std::string>{"front"});
  EXPECT_FALSE(server.calls()[1].hints.contains("sound-file"));
  EXPECT_EQ(server.calls()[1].hints.at("suppress-sound"), "true");

  // An answer without alert, banner or list: accepted, not shown.
  delegate->answer = platform::kPresentSound;
  ASSERT_EQ(c.add(request("hidden", "chime.wav")), std::nullopt);
  server.sync();
  EXPECT_EQ(server.calls().size(), 2u);

  // Frontmost without a delegate: not shown either.
  delegate.reset();
  ASSERT_EQ(c.add(request("orphan")), std::nullopt);
  server.sync();
  EXPECT_EQ(server.calls().size(), 2u);
}

TEST(BusNotificationCenter, ClicksReachTheDelegateWithTheRequestAndItsToken) {
  NotificationServerDouble server(PrivateBus::address, {"actions"});
  Centre c;
  auto delegate = std::make_shared<RecordingDelegate>();
  c.center->set_delegate(delegate);
  const std::map<std::string, std::string> info{{"glintmereTarget", R"({"accountId":"a","path":"/x"})"}};
  ASSERT_EQ(c.add(request("ONE", std::nullopt, "glintmere.code", info)), std::nullopt);
  ASSERT_EQ(c.add(request("TWO")), std::nullopt);
  ASSERT_TRUE(server.wait_for_calls(2));
  const auto calls = server.calls();
  EXPECT_EQ(c.center->kept_count(), 2u);

  server.emit_token(calls[0].id, "token-1");
  server.emit_action(calls[0].id, "default");
  server.emit_action(calls[1].id, "copy-code");
  server.emit_action(calls[1].id + 100, "default");  // an id the centre never got: someone else's
  auto responses = delegate->responses.wait(2);
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].action_identifier, "default");
  EXPECT_EQ(responses[0].request, request("ONE", std::nullopt, "glintmere.code", info));
  EXPECT_EQ(responses[0].activation_token, std::optional<std::string>("token-1"));
  EXPECT_EQ(responses[1].action_identifier, "copy-code");
  EXPECT_EQ(responses[1].request.identifier, "TWO");
  EXPECT_EQ(responses[1].activation_token, std::nullopt);

  // Closed notifications are forgotten: a later click on one reaches no one.
  server.emit_closed(calls[0].id, 2);
  EXPECT_EQ(c.kept_after_signals(1), 1u);
  server.emit_action(calls[0].id, "default");
  server.emit_closed(calls[1].id, 1);
  EXPECT_EQ(c.kept_after_signals(0), 0u);
  EXPECT_EQ(delegate->responses.size(), 2u);
}

TEST(BusNotificationCenter, ActionSignalsFromAnyoneButTheServerAreIgnored) {
  NotificationServerDouble server(PrivateBus::address, {"actions"});
  Centre c;
  auto delegate = std::make_shared<RecordingDelegate>();
  c.center->set_delegate(delegate);
  ASSERT_EQ(c.add(request("ONE")), std::nullopt);
  ASSERT_TRUE(server.wait_for_calls(1));
  const NotifyCall call = server.calls()[0];

  // Another client sends the same signal straight to the centre's connection.
  GDBusConnection* other = g_dbus_connection_new_for_address_sync(
      PrivateBus::address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(g_dbus_connection_emit_signal(other, call.sender.c_str(), "/org/freedesktop/Notifications",
                                            "org.freedesktop.Notifications", "ActionInvoked",
                                            g_variant_new("(us)", call.id, "default"), nullptr));
  g_dbus_connection_flush_sync(other, nullptr, nullptr);
  // Then the server's own click: only that one arrives.
  server.emit_action(call.id, "copy-code");
  auto responses = delegate->responses.wait(1);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].action_identifier, "copy-code");
  // A last signal from the server, handled after everything sent before it.
  server.emit_closed(call.id, 3);
  EXPECT_EQ(c.kept_after_signals(0), 0u);
  EXPECT_EQ(delegate->responses.size(), 1u);
  g_object_unref(other);
}

TEST(BusNotificationCenter, WithoutAServerPostingAndAskingFailWithTheBusError) {
  Centre c;
  const std::string no_server = "The name org.freedesktop.Notifications was not provided by any .service files";
  EXPECT_EQ(c.add(request("A")), no_server);

  Handed<std::pair<bool, std::optional<std::string>>> asked;
  c.center->request_authorization(7, [&](bool granted, std::optional<std::string> error) {
    asked.put({granted, std::move(error)});
  });
  EXPECT_EQ(asked.wait().at(0), std::make_pair(false, std::optional<std::string>(no_server)));

  NotificationServerDouble server(PrivateBus::address, {"actions"});
  c.center->request_authorization(7, [&](bool granted, std::optional<std::string> error) {
    asked.put({granted, std::move(error)});
  });
  EXPECT_EQ(asked.wait(2).at(1), std::make_pair(true, std::optional<std::string>()));
  EXPECT_EQ(c.add(request("B")), std::nullopt);
}

TEST(BusNotificationCenter, APlainNotificationHasTitleAndBodyOnly) {
  NotificationServerDouble server(PrivateBus::address, {"actions"});
  Centre c;
  Handed<std::optional<std::string>> done;
  c.center->show_plain("Download finished", "report.pdf", [&](std::optional<std::string> error) { done.put(error); });
  EXPECT_EQ(done.wait().at(0), std::nullopt);
  ASSERT_TRUE(server.wait_for_calls(1));
  const NotifyCall call = server.calls()[0];
  EXPECT_EQ(call.summary, "Download finished");
  EXPECT_EQ(call.body, "report.pdf");
  EXPECT_TRUE(call.actions.empty());
  EXPECT_EQ(call.hints, (std::map<std::string, std::string>{{"desktop-entry", "'com.glintmere.desktop'"}}));
  EXPECT_EQ(c.center->kept_count(), 0u);
  // Without a completion, nothing waits for the answer.
  c.center->show_plain("Again", "");
  ASSERT_TRUE(server.wait_for_calls(2));
}

TEST(BusNotificationCenter, KeptNotificationsGoWithTheirServerAndAreBounded) {
  Centre c;
  {
    NotificationServerDouble server(PrivateBus::address, {"actions"});
    for (std::size_t i = 0; i < BusNotificationCenter::kMaxKept + 3; ++i)
      ASSERT_EQ(c.add(request("N" + std::to_string(i))), std::nullopt);
    EXPECT_EQ(c.center->kept_count(), BusNotificationCenter::kMaxKept);
  }
  // The server is gone, and with it every id it gave.
  EXPECT_EQ(c.kept_after_signals(0), 0u);
}

}  // namespace
}  // namespace glintmere
