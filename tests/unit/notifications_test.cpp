// New-mail notifications against the shell's double and a recording notification centre: the target
// record and its JSON, the code rule, the cuts, what a posted notification carries, the fallback
// outside the bundle, and the centre's answers.
#include <gtest/gtest.h>

#include <regex>

#include "notification_doubles.hpp"
#include "program_app_fixture.hpp"
#include "src/commands/command_args.hpp"
#include "src/notifications/available.hpp"
#include "src/notifications/code_rule.hpp"
#include "src/notifications/notification_target.hpp"
#include "src/notifications/notify_new_mail.hpp"

namespace glintmere {
namespace {

using nlohmann::json;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using testing::error_of;
using testing::json_of;
using testing::kHosted;
using testing::ProgramApp;
using testing::ServiceRecord;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The target as the command table reads it from the page's arguments: the target, or the error the
// page gets.
std::expected<std::optional<NotificationTarget>, std::string> read_target(const json& target) {
  const shell::InvokeBody body = json{{"title", "t"}, {"body", "b"}, {"target", target}};
  auto args = read_notify_new_mail_args(CommandCall{"notify_new_mail", body});
  if (!args) return std::unexpected(args.error());
  return args->target;
}

std::string target_error(std::string_view message) {
  return "invalid args `target` for command `notify_new_mail`: " + std::string(message);
}

// (The reader's own errors for uid and the array's length are in command_table_test.)
TEST(NotificationTarget, TheTwoFormsAndTheirLimits) {
  const std::string accounts_256 = repeat("a", 256), paths_1024 = "/" + repeat("p", 1023);
  const std::string accounts_256_wide = repeat("\u00e9", 256);  // 512 bytes, 256 characters
  struct Case {
    const char* name;
    json target;
    std::expected<std::optional<NotificationTarget>, std::string> read;
  } cases[] = {
      {"object with uid", {{"accountId", "a"}, {"path", "/x"}, {"uid", 7}}, NotificationTarget{"a", "/x", 7u}},
      {"uid null", {{"accountId", "a"}, {"path", "/x"}, {"uid", nullptr}}, NotificationTarget{"a", "/x", {}}},
      {"uid absent", {{"accountId", "a"}, {"path", "/x"}}, NotificationTarget{"a", "/x", {}}},
      {"largest uid", {{"accountId", "a"}, {"path", "/x"}, {"uid", 4294967295u}}, NotificationTarget{"a", "/x", 4294967295u}},
      {"other keys ignored", {{"accountId", "a"}, {"path", "/x"}, {"folder", 3}}, NotificationTarget{"a", "/x", {}}},
      {"array", json::array({"a", "/x", 9}), NotificationTarget{"a", "/x", 9u}},
      {"array, uid null", json::array({"a", "/x", nullptr}), NotificationTarget{"a", "/x", {}}},
      {"texts stay untrimmed", {{"accountId", " a "}, {"path", "\t/x"}}, NotificationTarget{" a ", "\t/x", {}}},
      {"no target", nullptr, std::nullopt},
      {"256 characters", {{"accountId", accounts_256}, {"path", paths_1024}}, NotificationTarget{accounts_256, paths_1024, {}}},
      {"256 two-byte characters", {{"accountId", accounts_256_wide}, {"path", "/x"}},
       NotificationTarget{accounts_256_wide, "/x", {}}},
      {"257 characters", {{"accountId", accounts_256 + "a"}, {"path", "/x"}},
       std::unexpected(target_error("accountId must contain 1 to 256 characters"))},
      {"1,025 characters", {{"accountId", "a"}, {"path", paths_1024 + "p"}},
       std::unexpected(target_error("path must contain 1 to 1024 characters"))},
      {"three spaces", {{"accountId", "   "}, {"path", "/x"}},
       std::unexpected(target_error("accountId must contain 1 to 256 characters"))},
      {"Unicode white space only", {{"accountId", "a"}, {"path", "\u3000\u00a0\u2029"}},
       std::unexpected(target_error("path must contain 1 to 1024 characters"))},
      {"empty", {{"accountId", ""}, {"path", "/x"}}, std::unexpected(target_error("accountId must contain 1 to 256 characters"))},
      {"both wrong: accountId first", {{"accountId", " "}, {"path", ""}},
       std::unexpected(target_error("accountId must contain 1 to 256 characters"))},
      // Counted on the untrimmed text: 256 characters with spaces around are too many.
      {"spaces count", {{"accountId", " " + accounts_256}, {"path", "/x"}},
       std::unexpected(target_error("accountId must contain 1 to 256 characters"))},
  };
  for (const auto& c : cases) EXPECT_EQ(read_target(c.target), c.read) << c.name;
}

TEST(NotificationTarget, JsonBytes) {
  struct Case {
    NotificationTarget target;
    std::string json;
  } cases[] = {
      {{"a", "/x", 7u}, R"({"accountId":"a","path":"/x","uid":7})"},
      {{"a", "/x", {}}, R"({"accountId":"a","path":"/x"})"},
      {{"a", "/x", 4294967295u}, R"({"accountId":"a","path":"/x","uid":4294967295})"},
      {{"say \"hi\"", "C:\\mail\\in/box", 1u}, R"({"accountId":"say \"hi\"","path":"C:\\mail\\in/box","uid":1})"},
      {{"line\nbreak\ttab", std::string("nul\0bell\x07", 9) + "\x7f", {}},
       "{\"accountId\":\"line\\nbreak\\ttab\",\"path\":\"nul\\u0000bell\\u0007\x7f\"}"},
      {{"Zoë", "/Posteingang/\u2028📬", {}}, "{\"accountId\":\"Zoë\",\"path\":\"/Posteingang/\u2028📬\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_target(c.target), c.json);
    // What a notification stores reads back as the same target.
    EXPECT_EQ(read_saved_target(c.json), c.target) << c.json;
  }
}

TEST(NotificationTarget, SavedTextsThatDoNotReadBack) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"accountId":"a","path":"   "})", "path must contain 1 to 1024 characters"},
      {R"({"accountId":"a","path":"/x","path":"/y"})", "duplicate field `path` at line 1 column 35"},
      {R"({"accountId":"a"})", "missing field `path`"},
      {"not json", "syntax error while parsing value - invalid literal at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto read = read_saved_target(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(CodeRule, WhichCodesAreOffered) {
  struct Case {
    std::optional<std::string> code;
    bool kept;
  } cases[] = {
      {"123456", true},
      {" 123 456 ", true},  // kept as given, spaces and all
      {repeat("7", 64), true},
      {repeat("\u00e9", 64), true},  // 64 characters in 128 bytes
      {repeat("7", 65), false},
      {"", false},
      {"   ", false},
      {"\u3000\u00a0", false},  // Unicode white space only
      {"12\t34", false},
      {"12\u008534", false},
      {"12\u007f34", false},
      {"12\u009f34", false},
      {std::string("12\0" "34", 5), false},
      {"12\u00a034", true},  // no-break space is white space, not a control character
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto kept = usable_code(c.code);
    EXPECT_EQ(kept, c.kept ? c.code : std::nullopt) << (c.code ? *c.code : "<none>");
  }
}

// The program with recording services, before or after its notification set-up.
struct Notifying {
  ServiceRecord record;
  ProgramApp p{true, record.registered()};

  void make_available(bool available = true) { p.handle().state().manage<Available>(Available{available}); }

  shell::Reply notify(json args) { return p.invoke(kHosted, "notify_new_mail", std::move(args)); }

  platform::NotificationRequest last() {
    auto added = record.center.added();
    EXPECT_FALSE(added.empty());
    return added.empty() ? platform::NotificationRequest{} : added.back();
  }
};

TEST(NotifyNewMail, TitleAndBodyAreCutToTheirLimits) {
  Notifying n;
  n.make_available();
  const std::string title_120 = repeat("t", 119) + "😀", body_400 = repeat("b", 399) + "é";
  struct Case {
    std::string title, body, shown_title, shown_body;
  } cases[] = {
      {title_120, body_400, title_120, body_400},
      {title_120 + "x", body_400 + "y", title_120 + "…", body_400 + "…"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(json_of(n.notify({{"title", c.title}, {"body", c.body}})), "null");
    EXPECT_EQ(n.last().content.title, c.shown_title);
    EXPECT_EQ(n.last().content.body, c.shown_body);
  }
}

TEST(NotifyNewMail, WhatTheNotificationCarries) {
  Notifying n;
  n.make_available();
  const std::string target_json = R"({"accountId":"a","path":"/x","uid":7})";
  const json target = {{"accountId", "a"}, {"path", "/x"}, {"uid", 7}};
  struct Case {
    const char* name;
    json extra;
    std::map<std::string, std::string> user_info;
    std::string category;
    std::optional<std::string> sound;
  } cases[] = {
      {"neither target nor code", json::object(), {}, "", std::nullopt},
      {"target only", {{"target", target}}, {{"glintmereTarget", target_json}}, "", std::nullopt},
      {"code only", {{"code", "123 456"}}, {{"glintmereCode", "123 456"}}, "glintmere.code", std::nullopt},
      {"both", {{"target", json::array({"a", "/x", 7})}, {"code", "9"}},
       {{"glintmereTarget", target_json}, {"glintmereCode", "9"}}, "glintmere.code", std::nullopt},
      {"a code the rule drops", {{"code", "12\t34"}, {"target", nullptr}}, {}, "", std::nullopt},
      {"new-mail sound", {{"sound", "new-mail"}}, {}, "", "glintmere-new-mail.wav"},
      {"reminder sound", {{"sound", "reminder"}, {"code", nullptr}}, {}, "", "glintmere-reminder.wav"},
  };
  for (const auto& c : cases) {
    json args = {{"title", "New mail"}, {"body", "From Ada"}};
    args.update(c.extra);
    ASSERT_EQ(json_of(n.notify(args)), "null") << c.name;
    const auto request = n.last();
    EXPECT_EQ(request.content.user_info, c.user_info) << c.name;
    EXPECT_EQ(request.content.category_identifier, c.category) << c.name;
    EXPECT_EQ(request.content.sound, c.sound) << c.name;
    EXPECT_TRUE(std::regex_match(request.identifier,
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << request.identifier;
  }
  // Every request has an identifier of its own.
  auto added = n.record.center.added();
  for (std::size_t i = 1; i < added.size(); ++i) EXPECT_NE(added[i].identifier, added[i - 1].identifier);
  // The resource was asked for as name and type.
  EXPECT_EQ(n.record.resource_questions.front(), std::make_pair(std::string("glintmere-new-mail"), std::string("wav")));
}

TEST(NotifyNewMail, ASoundTheBundleLacksIsSilenceNotAnotherSound) {
  Notifying n;
  n.make_available();
  n.record.resources = {"glintmere-new-mail.wav"};
  ASSERT_EQ(json_of(n.notify({{"title", "t"}, {"body", "b"}, {"sound", "reminder"}})), "null");
  EXPECT_EQ(n.last().content.sound, std::nullopt);
}

TEST(NotifyNewMail, InvalidArgumentsPostNothing) {
  Notifying n;
  n.make_available();
  EXPECT_EQ(error_of(n.notify({{"title", "t"}, {"body", "b"}, {"target", {{"accountId", "   "}, {"path", "/x"}}}})),
            target_error("accountId must contain 1 to 256 characters"));
  EXPECT_EQ(error_of(n.notify({{"title", "t"}, {"body", "b"}, {"sound", "chime"}})),
            "invalid args `sound` for command `notify_new_mail`: unknown value `chime`, expected `new-mail` or `reminder`");
  EXPECT_EQ(error_of(n.notify({{"body", "b"}})),
            "invalid args `title` for command `notify_new_mail`: command notify_new_mail missing required key title");
  EXPECT_TRUE(n.record.center.added().empty());
}

TEST(NotifyNewMail, TheCentresAnswerIsTheCommandsAnswer) {
  Notifying n;
  n.make_available();
  n.record.center.refusal = "Notifications are not allowed for this application";
  EXPECT_EQ(error_of(n.notify({{"title", "t"}, {"body", "b"}})), "Notifications are not allowed for this application");

  // A centre that lets the completion go without calling it: the channel closes.
  n.record.center.refusal.reset();
  n.record.center.keep_completions = true;
  auto dropped = n.p.start(notify_new_mail(n.p.handle(), "t", "b", std::nullopt, std::nullopt, std::nullopt));
  ASSERT_TRUE(n.p.run_until([&] { return n.record.center.kept_completions() == 1; }));
  n.record.center.take_completions().clear();
  ASSERT_TRUE(n.p.run_until([&] { return dropped->get().has_value(); }));
  EXPECT_EQ(*dropped->get(), std::unexpected(std::string("channel closed")));

  // Only the first answer counts.
  auto answered = n.p.start(notify_new_mail(n.p.handle(), "t", "b", std::nullopt, std::nullopt, std::nullopt));
  ASSERT_TRUE(n.p.run_until([&] { return n.record.center.kept_completions() == 1; }));
  auto completions = n.record.center.take_completions();
  CaptureStderr();
  completions[0](std::nullopt);
  completions[0]("too late");
  ASSERT_TRUE(n.p.run_until([&] { return answered->get().has_value(); }));
  EXPECT_EQ(*answered->get(), (std::expected<void, std::string>{}));
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(NotifyNewMail, AnAnswerNoOneWaitsForIsWritten) {
  NotificationAddedSlot slot;
  auto [sender, receiver] = runtime::oneshot<std::optional<std::string>>();
  slot.sender.emplace(std::move(sender));
  { auto gone = std::move(receiver); }
  CaptureStderr();
  notification_added(slot, std::nullopt);
  notification_added(slot, std::nullopt);  // the slot is empty now: nothing more
  EXPECT_EQ(GetCapturedStderr(), "[glintmere] notification caller disconnected\n");
}

TEST(NotifyNewMail, OutsideTheBundleTheShellsFacilityShowsTitleAndBody) {
  for (bool registered : {false, true}) {
    Notifying n;
    if (registered) n.make_available(false);
    const json args = {{"title", repeat("t", 121)}, {"body", "From Ada"}, {"sound", "new-mail"}, {"code", "1234"},
                       {"target", {{"accountId", "a"}, {"path", "/x"}}}};
    EXPECT_EQ(json_of(n.notify(args)), "null");
    EXPECT_EQ(n.record.notices, (std::vector<std::pair<std::string, std::string>>{{repeat("t", 120) + "…", "From Ada"}}));
    EXPECT_TRUE(n.record.center.added().empty());
    EXPECT_EQ(json_of(n.p.invoke(kHosted, "notification_sounds")), "false");
  }
}

TEST(NotificationSounds, OnlyInTheBundleAndWithTheNewMailSound) {
  struct Case {
    std::optional<bool> available;
    std::set<std::string> resources;
    const char* answer;
  } cases[] = {
      {true, {"glintmere-new-mail.wav", "glintmere-reminder.wav"}, "true"},
      {true, {"glintmere-new-mail.wav"}, "true"},  // the reminder is not asked about
      {true, {"glintmere-reminder.wav"}, "false"},
      {false, {"glintmere-new-mail.wav"}, "false"},
      {std::nullopt, {"glintmere-new-mail.wav"}, "false"},
  };
  for (const auto& c : cases) {
    Notifying n;
    n.record.resources = c.resources;
    if (c.available) n.make_available(*c.available);
    EXPECT_EQ(json_of(n.p.invoke(kHosted, "notification_sounds")), c.answer);
  }
}

}  // namespace
}  // namespace glintmere
