// message_dialog_alert
//
// The program's message dialog over the real GTK engine: four alerts are put up at once from tasks on
// the async runtime, each as the program's update check would, and answered by a person (the test
// drives the keyboard with xdotool). Prints "shown" once all four tasks are waiting, then one line per
// answer, "answer <title>: <Kind> <label>", and exits 0 when all four are answered (3 after 60 s).
#include <glib.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "shell/app.hpp"
#include "shell/runtime/spawn.hpp"
#include "shell/testing/test_backend.hpp"
#include "src/dialog/message_dialog.hpp"

namespace {

using namespace glintmere;

struct Alert {
  const char* title;
  const char* message;
  DialogButtons buttons;
  DialogLevel level;
};

std::mutex print_mutex;
int answered = 0;
constexpr int kAlerts = 4;

void say(const std::string& line) {
  std::lock_guard lock(print_mutex);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string describe(const DialogAnswer& answer) {
  switch (answer.kind) {
    case DialogAnswer::Kind::Yes: return "Yes";
    case DialogAnswer::Kind::No: return "No";
    case DialogAnswer::Kind::Ok: return "Ok";
    case DialogAnswer::Kind::Cancel: return "Cancel";
    case DialogAnswer::Kind::Custom: return "Custom " + answer.label;
  }
  return "?";
}

asio::awaitable<void> ask(shell::AppHandle app, Alert alert) {
  DialogAnswer answer = co_await message_dialog(app, alert.title, alert.message, alert.buttons, alert.level);
  say(std::string("answer ") + alert.title + ": " + describe(answer));
  bool last = false;
  {
    std::lock_guard lock(print_mutex);
    last = ++answered == kAlerts;
  }
  if (last) app.exit(0);
}

}  // namespace

int main() {
  auto context = shell::testing::test_context();
  context.config.app_identifier = "com.glintmere.alerttest";
  auto app = shell::default_builder()
                 .setup([](const shell::AppHandle& app) -> std::expected<void, std::string> {
                   const Alert alerts[kAlerts] = {
                       {"Glintmere 0.9.0 is available", "You have 0.8.0. Install it now?",
                        DialogButtons::ok_cancel_custom("Install and Restart", "Later"), DialogLevel::Info},
                       {"Update failed", "The update could not be downloaded.", DialogButtons::ok(),
                        DialogLevel::Error},
                       {"Escape alert", "Closed without a button.",
                        DialogButtons::ok_cancel_custom("Install and Restart", "Later"), DialogLevel::Info},
                       {"Second button alert", "The second button is chosen.",
                        DialogButtons::ok_cancel_custom("Install and Restart", "Later"), DialogLevel::Info},
                   };
                   for (const Alert& alert : alerts) runtime::spawn(app.runtime(), ask(app, alert));
                   say("shown");
                   return {};
                 })
                 .build(std::move(context));
  if (!app) {
    say("building the shell failed: " + app.error());
    return 1;
  }
  g_timeout_add_seconds(
      60,
      [](gpointer data) -> gboolean {
        say("timed out");
        static_cast<const shell::AppHandle*>(data)->exit(3);
        return G_SOURCE_REMOVE;
      },
      const_cast<shell::AppHandle*>(&app->handle()));
  return app->run_return([](const shell::AppHandle&, shell::RunEvent&) {});
}
