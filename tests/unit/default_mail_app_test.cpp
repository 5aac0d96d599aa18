// Whether Glintmere is the email application, and making it so, against a double of the system.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "program_app_fixture.hpp"
#include "shell/runtime/oneshot.hpp"
#include "shell/runtime/runtime.hpp"
#include "src/mail_links/default_mail_app.hpp"

namespace glintmere {
namespace {

using platform::OsVersion;
using platform::SetDefaultCompletion;
using testing::json_of;
using testing::ProgramApp;

// The identifier the double reports for Glintmere by default; a case whose handler equals it is
// one where Glintmere opens mail links.
constexpr char kOwn[] = "com.glintmere.desktop";
const std::filesystem::path kBundle = "/opt/Glintmere.app";

// What the system does with the completion it is handed.
using OnSet = std::function<void(struct FakeSystem&, SetDefaultCompletion)>;

// A double of platform::MailAppSystem: the plain fields decide what each callback answers, and the
// vectors record every call. The mutex guards both, because completions handed out through on_set
// may run on threads the double starts itself.
struct FakeSystem {
  std::mutex mutex;
  // With these defaults Glintmere runs from its bundle but another application handles mail links,
  // so an untouched double makes a query answer false.
  std::optional<std::string> identifier = kOwn;
  std::optional<std::filesystem::path> path = kBundle;
  std::optional<std::string> handler = "org.example.othermail";
  bool query_throws = false;
  bool os_new_enough = true;
  OnSet on_set;

  std::vector<OsVersion> versions_asked;
  std::vector<std::string> urls_asked;
  std::vector<std::thread::id> query_threads;
  // The command test points this at the ProgramApp's runtime to show that the query never ran on
  // one of its workers.
  const runtime::Runtime* watched_runtime = nullptr;  // when set, queries on its workers are counted
  int queries_on_worker = 0;
  std::vector<std::pair<std::filesystem::path, std::string>> set_calls;
  std::vector<std::thread> threads;  // started by on_set; joined before the double goes

  // Joining here stops any thread that later() started from touching the double's fields or mutex
  // after they are destroyed, which lets those threads capture the double by reference.
  ~FakeSystem() {
    for (auto& thread : threads) thread.join();
  }

  void set_handler(std::optional<std::string> value) {
    std::lock_guard lock(mutex);
    handler = std::move(value);
  }

  // Every callback captures this, so the returned MailAppSystem must not be used after the
  // FakeSystem is gone.
  platform::MailAppSystem system() {
    return platform::MailAppSystem{
        .bundle_identifier = [this] {
          std::lock_guard lock(mutex);
          return identifier;
        },
        .bundle_path = [this] {
          std::lock_guard lock(mutex);
          return path;
        },
        .application_for_url = [this](std::string_view url) -> std::optional<std::string> {
          std::lock_guard lock(mutex);
          // Each query is logged before the throw below, so a query that fails still shows in
          // urls_asked and query_threads.
          urls_asked.emplace_back(url);
          query_threads.push_back(std::this_thread::get_id());
          if (watched_runtime != nullptr && runtime::current_thread_is_worker(*watched_runtime)) ++queries_on_worker;
          if (query_throws) throw std::runtime_error("the query broke");
          return handler;
        },
        .set_default_for_scheme =
            [this](const std::filesystem::path& bundle, std::string_view scheme, SetDefaultCompletion completion) {
              {
                std::lock_guard lock(mutex);
                set_calls.emplace_back(bundle, scheme);
              }
              // The lock is released before on_set runs because handlers such as later() and
              // set_handler lock the same std::mutex, which is not recursive. Without an on_set,
              // the completion is destroyed without being called.
              if (on_set) on_set(*this, std::move(completion));
            },
        .os_at_least = [this](OsVersion wanted) {
          std::lock_guard lock(mutex);
          versions_asked.push_back(wanted);
          return os_new_enough;
        },
    };
  }
};

// drive yields an optional reply; "<no reply>" keeps a missing reply apart from every JSON text,
// including "null".
std::string run_default_mail_app(ProgramApp& p, FakeSystem& fake) {
  auto reply = p.drive(default_mail_app(p.handle(), fake.system()));
  return reply ? json_of(*reply) : "<no reply>";
}

std::string run_make_default_mail_app(ProgramApp& p, FakeSystem& fake) {
  auto reply = p.drive(make_default_mail_app(p.handle(), fake.system()));
  return reply ? json_of(*reply) : "<no reply>";
}

// Equality must be exact: a difference in case, an added suffix or a shorter prefix of kOwn all
// answer false, and a missing own identifier answers nullopt rather than false.
TEST(IsDefaultMailApp, ExactIdentifierOfTheMailtoHandler) {
  struct Case {
    std::optional<std::string> own;
    std::optional<std::string> handler;
    std::optional<bool> expected;
  } cases[] = {
      {std::nullopt, kOwn, std::nullopt},
      {kOwn, std::nullopt, false},
      {kOwn, kOwn, true},
      {kOwn, "com.glintmere.Desktop", false},
      {kOwn, "com.glintmere.desktop.share", false},
      {kOwn, "com.glintmere", false},
      {kOwn, "org.mozilla.thunderbird", false},
      {"org.mozilla.thunderbird", "org.mozilla.thunderbird", true},
  };
  for (const auto& c : cases) {
    FakeSystem fake;
    fake.identifier = c.own;
    fake.handler = c.handler;
    EXPECT_EQ(is_default_mail_app(fake.system()), c.expected) << c.own.value_or("<none>") << " " << c.handler.value_or("<none>");
    // Without an identifier of its own there is nothing to compare, so the system is not asked.
    EXPECT_EQ(fake.urls_asked, c.own ? std::vector<std::string>{"mailto:"} : std::vector<std::string>{});
  }
}

// Mapping in the table: the same identifier gives "true", another handler or none gives "false",
// and either a missing own identifier or a throwing query gives "null".
TEST(DefaultMailAppCommand, AnswersTrueFalseOrNullFromTheBlockingPool) {
  ProgramApp p;
  struct Case {
    std::optional<std::string> own;
    std::optional<std::string> handler;
    bool throws;
    const char* reply;
  } cases[] = {
      {kOwn, kOwn, false, "true"},
      {kOwn, "org.example.othermail", false, "false"},
      {kOwn, std::nullopt, false, "false"},
      {std::nullopt, kOwn, false, "null"},
      {kOwn, kOwn, true, "null"},
  };
  for (const auto& c : cases) {
    FakeSystem fake;
    fake.identifier = c.own;
    fake.handler = c.handler;
    fake.query_throws = c.throws;
    EXPECT_EQ(run_default_mail_app(p, fake), c.reply) << c.reply;
  }
  // The system was asked on a blocking thread: neither a worker nor the caller's thread.
  FakeSystem fake;
  fake.watched_runtime = &p.handle().runtime();
  ASSERT_EQ(run_default_mail_app(p, fake), "false");
  ASSERT_EQ(fake.query_threads.size(), 1u);
  EXPECT_NE(fake.query_threads[0], std::this_thread::get_id());
  EXPECT_EQ(fake.queries_on_worker, 0);
}

// The version check comes first: on an older system neither the set call nor the mailto query
// happens, even though on_set here would succeed at once.
TEST(MakeDefaultMailAppCommand, AnOlderSystemIsToldAtOnceAndNothingIsSet) {
  ProgramApp p;
  FakeSystem fake;
  fake.os_new_enough = false;
  fake.on_set = [](FakeSystem&, SetDefaultCompletion completion) { completion(std::nullopt); };
  EXPECT_EQ(run_make_default_mail_app(p, fake), "<error: Making Glintmere the email app needs macOS 12 or later>");
  EXPECT_EQ(fake.versions_asked, (std::vector<OsVersion>{{12, 0, 0}}));
  EXPECT_TRUE(fake.set_calls.empty());
  EXPECT_TRUE(fake.urls_asked.empty());
}

TEST(MakeDefaultMailAppCommand, WithoutABundleIdentifierNothingIsSet) {
  ProgramApp p;
  FakeSystem fake;
  fake.identifier = std::nullopt;
  fake.on_set = [](FakeSystem&, SetDefaultCompletion completion) { completion(std::nullopt); };
  EXPECT_EQ(run_make_default_mail_app(p, fake), "<error: Glintmere is not running from its app bundle>");
  EXPECT_TRUE(fake.set_calls.empty());
  // The same missing identifier makes the query command answer null, matching the nullopt row of
  // IsDefaultMailApp.
  EXPECT_EQ(run_default_mail_app(p, fake), "null");
}

// Completes from a thread of the system's own, after a while, as the real one does.
OnSet later(std::function<void(FakeSystem&, SetDefaultCompletion&)> then) {
  // Returns an on_set that hands the completion to a new thread. That thread sleeps 30 ms and
  // passes the completion by reference, so a case can call it once, call it twice, or reset it
  // without calling. The lock guards threads.
  return [then](FakeSystem& fake, SetDefaultCompletion completion) {
    std::lock_guard lock(fake.mutex);
    fake.threads.emplace_back([&fake, then, completion = std::move(completion)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      then(fake, completion);
    });
  };
}

// The reply depends on the completion's first argument and a fresh query. An error string becomes
// an error reply. nullopt followed by a query that finds kOwn becomes "done". nullopt with any
// other handler, no handler or a throwing query becomes "kept". A completion destroyed uncalled
// becomes "macOS gave no answer".
TEST(MakeDefaultMailAppCommand, WhatTheSystemAnswers) {
  ProgramApp p;
  // Stands for the system switching the handler before it completes, so the query made after
  // completion finds kOwn.
  const auto make_own_default = [](FakeSystem& fake) { fake.set_handler(kOwn); };
  struct Case {
    const char* what;
    OnSet on_set;
    bool query_throws;
    const char* reply;
  } cases[] = {
      {"an error, at once",
       [](FakeSystem&, SetDefaultCompletion c) { c("The operation couldn’t be completed. (OSStatus error -54.)"); }, false,
       "<error: The operation couldn’t be completed. (OSStatus error -54.)>"},
      {"an error, later", later([](FakeSystem&, SetDefaultCompletion& c) { c("denied"); }), false, "<error: denied>"},
      {"set, and the fresh query finds it",
       later([=](FakeSystem& fake, SetDefaultCompletion& c) {
         make_own_default(fake);
         c(std::nullopt);
       }),
       false, "\"done\""},
      {"set at once, found",
       [=](FakeSystem& fake, SetDefaultCompletion c) {
         make_own_default(fake);
         c(std::nullopt);
       },
       false, "\"done\""},
      {"set, but another application still opens mail links",
       [](FakeSystem&, SetDefaultCompletion c) { c(std::nullopt); }, false, "\"kept\""},
      {"set, but no application opens mail links",
       [](FakeSystem& fake, SetDefaultCompletion c) {
         fake.set_handler(std::nullopt);
         c(std::nullopt);
       },
       false, "\"kept\""},
      {"set, but the fresh query fails",
       [=](FakeSystem& fake, SetDefaultCompletion c) {
         // Here the handler is set, but query_throws makes the fresh check fail, so the answer is
         // "kept" rather than "done".
         make_own_default(fake);
         c(std::nullopt);
       },
       true, "\"kept\""},
      {"the callback released uncalled at once", [](FakeSystem&, SetDefaultCompletion) {}, false,
       "<error: macOS gave no answer>"},
      {"the callback released uncalled later", later([](FakeSystem&, SetDefaultCompletion& c) { c = nullptr; }), false,
       "<error: macOS gave no answer>"},
      {"called twice: the first answer counts",
       later([=](FakeSystem& fake, SetDefaultCompletion& c) {
         make_own_default(fake);
         c(std::nullopt);
         // The second call comes after the first has decided the reply and must change nothing.
         c("too late");
       }),
       false, "\"done\""},
      {"called twice, an error first",
       [](FakeSystem&, SetDefaultCompletion c) {
         c("first");
         // Success after an error changes nothing either: only the first call counts.
         c(std::nullopt);
       },
       false, "<error: first>"},
  };
  for (const auto& c : cases) {
    FakeSystem fake;
    fake.on_set = c.on_set;
    fake.query_throws = c.query_throws;
    EXPECT_EQ(run_make_default_mail_app(p, fake), c.reply) << c.what;
    // Threads started by later() may still be running after the reply, so the recorded vectors are
    // read under the double's lock.
    std::lock_guard lock(fake.mutex);
    // Each answer follows exactly one set call, with the scheme "mailto" and no colon, whereas
    // queries ask about "mailto:".
    EXPECT_EQ(fake.set_calls, (std::vector<std::pair<std::filesystem::path, std::string>>{{kBundle, "mailto"}})) << c.what;
    EXPECT_EQ(fake.versions_asked, (std::vector<OsVersion>{{12, 0, 0}})) << c.what;
  }
}

// default_app_set takes the sender out of the slot on its first call. nullopt sends "no error",
// and any string, even an empty one, is sent as it is. A second call finds the slot empty and
// sends nothing.
TEST(DefaultAppSet, SendsOnceAndEmptiesTheSlot) {
  struct Case {
    std::optional<std::string> first;
    std::optional<std::string> second;
    std::string received;
  } cases[] = {
      {std::nullopt, "late", "no error"},
      {"broken", std::nullopt, "broken"},
      {"", "late", ""},
  };
  for (const auto& c : cases) {
    auto [sender, receiver] = runtime::oneshot<std::string>();
    DefaultAppSlot slot;
    slot.sender.emplace(std::move(sender));
    default_app_set(slot, c.first);
    EXPECT_FALSE(slot.sender.has_value());
    default_app_set(slot, c.second);
    EXPECT_FALSE(slot.sender.has_value());
    // Only the first message arrives; for example, {"broken", nullopt} yields "broken".
    EXPECT_EQ(receiver.blocking_recv(), c.received);
  }
}

// The receiver is destroyed at the end of the inner block; sending into it must still empty the
// slot without failing.
TEST(DefaultAppSet, AReceiverThatIsGoneDropsTheMessage) {
  DefaultAppSlot slot;
  {
    auto [sender, receiver] = runtime::oneshot<std::string>();
    slot.sender.emplace(std::move(sender));
  }
  default_app_set(slot, std::nullopt);
  EXPECT_FALSE(slot.sender.has_value());
  default_app_set(slot, "again");
  EXPECT_FALSE(slot.sender.has_value());
}

}  // namespace
}  // namespace glintmere
