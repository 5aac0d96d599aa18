// The command table against the shell's double: names, the argument rules and their texts, where
// each command runs, and what every caller gets back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <regex>
#include <set>
#include <thread>

#include "program_app_fixture.hpp"
#include "shell/runtime/runtime.hpp"
#include "src/commands/command_names.hpp"

namespace glintmere {
namespace {

using nlohmann::json;
using testing::error_of;
using testing::json_of;
using testing::kAccounts;
using testing::kHosted;
using testing::ProgramApp;

// Every command with arguments it accepts, in the order the rights list names them.
struct Valid {
  const char* name;
  json args;
  const char* first_key;  // the argument the command reads first, if any
};
const std::vector<Valid>& valid_calls() {
  static const std::vector<Valid> calls = {
      {"notify_new_mail", {{"title", "New mail"}, {"body", "From Ada"}}, "title"},
      {"notification_sounds", json::object(), nullptr},
      {"set_unread_count", {{"count", 3}}, "count"},
      {"set_download_mode", {{"mode", "ask"}}, "mode"},
      {"begin_download_batch", {{"files", json::array({{{"url", "https://x/1"}, {"filename", "a.pdf"}}})}}, "files"},
      {"choose_save_path", {{"url", "https://x/1"}, {"filename", "a.pdf"}}, "url"},
      {"ready_to_quit", json::object(), nullptr},
      {"desktop_preferences", json::object(), nullptr},
      {"set_app_icon", {{"icon", "moss"}, {"style", "clear"}}, "icon"},
      {"set_window_transparency", {{"level", "subtle"}}, "level"},
      {"set_launch_at_login", {{"enabled", true}}, "enabled"},
      {"set_window_theme", {{"theme", "dark"}}, "theme"},
      {"take_mail_requests", json::object(), nullptr},
      {"read_mail_file", {{"id", "f1"}}, "id"},
      {"default_mail_app", json::object(), nullptr},
      {"make_default_mail_app", json::object(), nullptr},
  };
  return calls;
}

// What a command of this build answers once its arguments are read.
// (Nothing is queued, no file waits, and the test program runs outside an application bundle.)
std::string expected_answer(const std::string& name) {
  static const std::map<std::string, std::string> answers{
      {"set_download_mode", "null"},
      // The test calls name URLs of another origin: no picker opens.
      {"begin_download_batch", "false"},
      {"choose_save_path", "false"},
      {"ready_to_quit", "null"},
      {"take_mail_requests", "[]"},
      {"read_mail_file", "<error: no shared file f1>"},
      {"default_mail_app", "null"},
      {"make_default_mail_app", "<error: Glintmere is not running from its app bundle>"},
      // Outside the bundle a notification goes to the shell's facility (none is registered here).
      {"notify_new_mail", "null"},
      {"notification_sounds", "false"},
      {"set_unread_count", "null"},
      {"set_app_icon", "null"},
      {"set_window_transparency", "null"},
      {"set_window_theme", "null"},  // no window "main" here: nothing to change
      {"set_launch_at_login", "true"},
  };
  auto known = answers.find(name);
  return known != answers.end() ? known->second : "<error: " + name + " is not available in this build>";
}

// Checks a command's answer against expected_answer; desktop_preferences answers the look and the
// launch-at-login state that the commands before it in this program left, so only its form is fixed.
void expect_answer(const std::string& name, const std::string& reply) {
  if (name == "desktop_preferences") {
    EXPECT_TRUE(std::regex_match(reply, std::regex(R"(\{"launchAtLogin":(true|false),"icon":"[a-z]+","iconStyle":"[a-z]+",)"
                                                   R"("transparency":"[a-z]+","transparencySupported":true\})")))
        << reply;
  } else {
    EXPECT_EQ(reply, expected_answer(name)) << name;
  }
}

TEST(CommandNames, EverySixteenNameMatchesItselfOnly) {
  ASSERT_EQ(valid_calls().size(), 16u);
  for (const auto& call : valid_calls()) {
    auto command = match_command(call.name);
    ASSERT_TRUE(command) << call.name;
    EXPECT_EQ(command_name(*command), call.name);
  }
  // The table's names are the names the rights are built from.
  std::vector<std::string> names;
  for (const auto& call : valid_calls()) names.push_back(call.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, app_command_names());
}

TEST(CommandNames, OnlyTheExactBytesMatch) {
  for (const char* name : {"Set_App_Icon", "SET_APP_ICON", "set_app_icon ", " set_app_icon", "set_app_ico",
                           "set_window_transparency_", "set_window_transparencY", "ready_to_quit\n",
                           "ready-to-quit", "take_mail_request", "", "x"}) {
    EXPECT_FALSE(match_command(name)) << '"' << name << '"';
  }
  // A NUL inside the name is a byte like any other.
  EXPECT_FALSE(match_command(std::string_view("set_app_icon\0", 13)));
}

TEST(CommandTable, UnknownNamesAreNotFoundWithTheirOwnName) {
  ProgramApp p;
  for (const char* name : {"Set_App_Icon", "set_app_icon ", "set_app_ico", "set_window_transparency_",
                           "take_mail_request", "core:app|versions"}) {
    EXPECT_EQ(error_of(p.invoke(kHosted, name)), std::string("Command ") + name + " not found") << name;
  }
}

TEST(CommandTable, EveryCommandAnswersTheHostedAppAndTheBuiltInPage) {
  ProgramApp p;
  for (const std::string& origin : {std::string(kHosted), std::string(shell::kAssetOrigin)}) {
    for (const auto& call : valid_calls()) {
      SCOPED_TRACE(origin);
      expect_answer(call.name, json_of(p.invoke(origin, call.name, call.args)));
    }
  }
}

TEST(CommandTable, EveryCommandIsRefusedToOtherCallers) {
  ProgramApp p;
  struct Caller {
    std::string window;
    std::string origin;
  } callers[] = {{"main", kAccounts},
                 {"main", "https://elsewhere.example.net"},
                 {"main", "http://mail.example.com"},  // another scheme is another origin
                 {"popup-1", kHosted},
                 {"popup-1", std::string(shell::kAssetOrigin)}};
  for (const auto& caller : callers) {
    for (const auto& call : valid_calls()) {
      EXPECT_EQ(error_of(p.backend->invoke(caller.window, caller.origin, call.name, call.args)),
                std::string("Command ") + call.name + " not allowed by ACL")
          << caller.window << " " << caller.origin;
    }
  }
}

TEST(CommandTable, RightsAloneRefuseACallBeforeItsPayload) {
  // What the transport asks before it reads a call's payload: a frame without rights is answered from
  // its rights alone, whatever name it calls, so it can make the program take nothing in.
  ProgramApp p;
  const auto core = p.backend->core();
  const std::string elsewhere = "https://elsewhere.example.net";
  auto acl = [](const char* name) { return std::optional<std::string>(std::string("Command ") + name + " not allowed by ACL"); };
  struct Case {
    const char* window;
    std::string origin;
    const char* command;
    std::optional<std::string> refusal;
  } cases[] = {
      {"main", kHosted, "read_mail_file", std::nullopt},
      {"main", kHosted, "no_such_command", std::nullopt},  // the table answers it: not found
      {"main", kAccounts, "core:window|start_dragging", std::nullopt},
      {"main", kAccounts, "no_such_command", std::nullopt},  // the accounts site holds the window rights
      {"main", kAccounts, "read_mail_file", acl("read_mail_file")},
      {"main", elsewhere, "read_mail_file", acl("read_mail_file")},
      {"main", elsewhere, "no_such_command", acl("no_such_command")},
      {"main", "null", "no_such_command", acl("no_such_command")},  // a sandboxed frame
      {"popup-1", kHosted, "no_such_command", acl("no_such_command")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::refusal_by_rights(*core, c.command, c.window, c.origin), c.refusal)
        << c.window << " " << c.origin << " " << c.command;
    // The page gets the same answer once the payload is in: one rule, whichever way the call came.
    const shell::Reply reply = p.backend->invoke(c.window, c.origin, c.command, shell::Bytes(1024, 0x61));
    if (c.refusal) EXPECT_EQ(error_of(reply), *c.refusal) << c.window << " " << c.origin << " " << c.command;
    else EXPECT_NE(error_of(reply), *acl(c.command)) << c.window << " " << c.origin << " " << c.command;
  }
}

TEST(CommandTable, ArgumentErrors) {
  ProgramApp p;
  const json target = {{"accountId", "a"}, {"path", "/x"}};
  const auto mail = [](json extra) {
    json args = {{"title", "t"}, {"body", "b"}};
    args.update(extra);
    return args;
  };
  struct Case {
    const char* name;
    json args;
    std::string key;
    std::string message;  // after "invalid args `{key}` for command `{name}`: "
  } cases[] = {
      {"notify_new_mail", json::object(), "title", "command notify_new_mail missing required key title"},
      // The first argument that fails is the one reported.
      {"notify_new_mail", {{"body", 1}}, "title", "command notify_new_mail missing required key title"},
      {"notify_new_mail", {{"title", "t"}}, "body", "command notify_new_mail missing required key body"},
      {"notify_new_mail", {{"title", nullptr}, {"body", "b"}}, "title", "invalid type: null, expected a string"},
      {"notify_new_mail", {{"title", 1}, {"body", "b"}}, "title", "invalid type: integer `1`, expected a string"},
      {"notify_new_mail", mail({{"target", {{"accountId", "a"}}}}), "target", "missing field `path`"},
      {"notify_new_mail", mail({{"target", {{"path", "/x"}}}}), "target", "missing field `accountId`"},
      {"notify_new_mail", mail({{"target", {{"accountId", "a"}, {"path", "/x"}, {"uid", 0}}}}), "target",
       "invalid value: integer `0`, expected an integer from 1 to 4294967295"},
      {"notify_new_mail", mail({{"target", {{"accountId", "a"}, {"path", "/x"}, {"uid", 4294967296}}}}), "target",
       "invalid value: integer `4294967296`, expected an integer from 1 to 4294967295"},
      {"notify_new_mail", mail({{"target", {{"accountId", "a"}, {"path", "/x"}, {"uid", 1.5}}}}), "target",
       "invalid type: floating point `1.5`, expected an integer from 1 to 4294967295"},
      {"notify_new_mail", mail({{"target", {{"accountId", "a"}, {"path", "/x"}, {"uid", "7"}}}}), "target",
       "invalid type: string \"7\", expected an integer from 1 to 4294967295"},
      {"notify_new_mail", mail({{"target", json::array({"a", "/x"})}}), "target",
       "invalid length 2, expected struct RawTarget with 3 elements"},
      {"notify_new_mail", mail({{"target", json::array({"a", "/x", 7, 8})}}), "target",
       "invalid length 4, expected struct RawTarget with 3 elements"},
      {"notify_new_mail", mail({{"target", "a"}}), "target", "invalid type: string \"a\", expected struct RawTarget"},
      {"notify_new_mail", mail({{"sound", "chime"}}), "sound", "unknown value `chime`, expected `new-mail` or `reminder`"},
      {"notify_new_mail", mail({{"sound", "New-Mail"}}), "sound",
       "unknown value `New-Mail`, expected `new-mail` or `reminder`"},
      {"notify_new_mail", mail({{"sound", true}}), "sound", "invalid type: boolean `true`, expected a string"},
      {"notify_new_mail", mail({{"code", 123456}}), "code", "invalid type: integer `123456`, expected a string"},
      {"set_unread_count", json::object(), "count", "command set_unread_count missing required key count"},
      {"set_unread_count", {{"count", -1}}, "count", "invalid value: integer `-1`, expected an integer from 0 to 4294967295"},
      {"set_unread_count", {{"count", 1.5}}, "count",
       "invalid type: floating point `1.5`, expected an integer from 0 to 4294967295"},
      {"set_unread_count", {{"count", 4294967296}}, "count",
       "invalid value: integer `4294967296`, expected an integer from 0 to 4294967295"},
      {"set_unread_count", {{"count", "3"}}, "count",
       "invalid type: string \"3\", expected an integer from 0 to 4294967295"},
      {"set_unread_count", {{"count", nullptr}}, "count",
       "invalid type: null, expected an integer from 0 to 4294967295"},
      {"set_download_mode", json::object(), "mode", "command set_download_mode missing required key mode"},
      {"begin_download_batch", json::object(), "files", "command begin_download_batch missing required key files"},
      {"begin_download_batch", {{"files", json::object()}}, "files", "invalid type: map, expected a sequence"},
      {"begin_download_batch", {{"files", json::array({json::array({"https://x/1"})})}}, "files",
       "invalid length 1, expected struct BatchFile with 2 elements"},
      {"begin_download_batch", {{"files", json::array({json::array({"https://x/1", "a", "b"})})}}, "files",
       "invalid length 3, expected struct BatchFile with 2 elements"},
      {"begin_download_batch", {{"files", json::array({5})}}, "files", "invalid type: integer `5`, expected struct BatchFile"},
      {"begin_download_batch", {{"files", json::array({{{"url", "https://x/1"}}})}}, "files",
       "missing field `filename`"},
      {"begin_download_batch", {{"files", json::array({json::array({"https://x/1", 2})})}}, "files",
       "invalid type: integer `2`, expected a string"},
      {"choose_save_path", {{"filename", "a.pdf"}}, "url", "command choose_save_path missing required key url"},
      {"choose_save_path", {{"url", "https://x/1"}}, "filename", "command choose_save_path missing required key filename"},
      {"set_app_icon", {{"style", "clear"}}, "icon", "command set_app_icon missing required key icon"},
      {"set_app_icon", {{"icon", "moss"}}, "style", "command set_app_icon missing required key style"},
      {"set_window_transparency", {{"level", 2}}, "level", "invalid type: integer `2`, expected a string"},
      {"set_launch_at_login", {{"enabled", "yes"}}, "enabled", "invalid type: string \"yes\", expected a boolean"},
      {"set_launch_at_login", json::object(), "enabled", "command set_launch_at_login missing required key enabled"},
      {"set_window_theme", {{"Theme", "dark"}}, "theme", "command set_window_theme missing required key theme"},
      {"read_mail_file", {{"id", 3}}, "id", "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(p.invoke(kHosted, c.name, c.args)),
              "invalid args `" + c.key + "` for command `" + c.name + "`: " + c.message)
        << c.name << " " << c.args.dump();
  }
}

TEST(CommandTable, AcceptedArgumentForms) {
  ProgramApp p;
  struct Case {
    const char* name;
    json args;
  } cases[] = {
      // Optional arguments left out, null, or given in every form they may take.
      {"notify_new_mail", {{"title", ""}, {"body", ""}, {"target", nullptr}, {"sound", nullptr}, {"code", nullptr}}},
      {"notify_new_mail",
       {{"title", "t"}, {"body", "b"}, {"target", {{"accountId", "a"}, {"path", "/x"}, {"uid", 7}}}, {"sound", "new-mail"},
        {"code", "123 456"}}},
      {"notify_new_mail", {{"title", "t"}, {"body", "b"}, {"target", {{"accountId", "a"}, {"path", "/x"}, {"uid", nullptr}}}}},
      {"notify_new_mail", {{"title", "t"}, {"body", "b"}, {"target", json::array({"a", "/x", nullptr})}, {"sound", "reminder"}}},
      {"notify_new_mail", {{"title", "t"}, {"body", "b"}, {"target", json::array({"a", "/x", 4294967295u})}}},
      {"set_unread_count", {{"count", 0}}},
      {"set_unread_count", {{"count", 4294967295u}}},
      {"begin_download_batch", {{"files", json::array()}}},
      {"begin_download_batch",
       {{"files", json::array({json::array({"https://x/1", "a.pdf"}), {{"filename", "b"}, {"url", "u"}, {"size", 1}}})}}},
      // Keys a command does not know are ignored.
      {"set_window_theme", {{"theme", "dark"}, {"extra", json::array({1, 2})}}},
      {"ready_to_quit", {{"anything", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    expect_answer(c.name, json_of(p.invoke(kHosted, c.name, c.args)));
  }
}

TEST(CommandTable, ABytesPayloadFailsEveryArgumentButRunsCommandsWithoutAny) {
  ProgramApp p;
  const shell::Bytes bytes{1, 2, 250};
  for (const auto& call : valid_calls()) {
    const std::string name = call.name;
    const std::string reply = json_of(p.invoke(kHosted, name, bytes));
    if (call.first_key == nullptr) {
      expect_answer(name, reply);
    } else {
      const std::string key = call.first_key;
      EXPECT_EQ(reply, "<error: invalid args `" + key + "` for command `" + name + "`: command " + name +
                           " expected a value for key " + key + " but the IPC call used a bytes payload>")
          << name;
    }
  }
}

TEST(CommandTable, APayloadThatIsNotAnObjectHasNoKeys) {
  ProgramApp p;
  EXPECT_EQ(error_of(p.invoke(kHosted, "set_unread_count", json::array({3}))),
            "invalid args `count` for command `set_unread_count`: command set_unread_count missing required key count");
  EXPECT_EQ(json_of(p.invoke(kHosted, "ready_to_quit", json("text"))), "null");
}

// Records where and when a reply was sent.
struct WhereSink final : shell::ReplySink {
  const runtime::Runtime* runtime = nullptr;
  std::mutex mutex;
  std::condition_variable sent;
  std::optional<shell::Reply> reply;
  bool on_worker = false;
  std::thread::id thread;
  void send(shell::Reply r) override {
    std::lock_guard lock(mutex);
    on_worker = runtime::current_thread_is_worker(*runtime);
    thread = std::this_thread::get_id();
    reply = std::move(r);
    sent.notify_all();
  }
};

TEST(CommandTable, SixCommandsFinishOnTheMainThreadAndTenRunAsTasks) {
  ProgramApp p;
  const std::set<std::string> on_main = {"set_unread_count", "set_download_mode", "ready_to_quit",
                                         "set_app_icon", "set_window_transparency", "take_mail_requests"};
  for (const auto& call : valid_calls()) {
    // A task's argument errors, too, come from the task.
    for (const json& args : {call.args, json(nullptr)}) {
      auto sink = std::make_shared<WhereSink>();
      sink->runtime = &p.handle().runtime();
      shell::InvokeRequest request{call.name, args, shell::Resolver(sink), "main", kHosted};
      ASSERT_TRUE(dispatch_command(p.handle(), std::move(request))) << call.name;
      std::unique_lock lock(sink->mutex);
      if (on_main.contains(call.name)) {
        ASSERT_TRUE(sink->reply) << call.name << ": answered before the table returned";
        EXPECT_EQ(sink->thread, std::this_thread::get_id()) << call.name;
      } else {
        ASSERT_TRUE(sink->sent.wait_for(lock, std::chrono::seconds(10), [&] { return sink->reply.has_value(); }))
            << call.name;
        EXPECT_TRUE(sink->on_worker) << call.name << ": answered from a runtime worker";
      }
    }
  }
}

TEST(CommandTable, UnknownNamesAreLeftToTheShellUnanswered) {
  ProgramApp p;
  auto sink = std::make_shared<WhereSink>();
  sink->runtime = &p.handle().runtime();
  shell::Resolver resolver(sink);
  EXPECT_FALSE(dispatch_command(p.handle(), {"set_app_icon_", json::object(), resolver, "main", kHosted}));
  EXPECT_FALSE(resolver.answered());
}

}  // namespace
}  // namespace glintmere
