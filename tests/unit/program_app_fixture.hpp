#pragma once
// The program's command table, run events, quit state and dialogs over the shell's
// double, with the rights that start-up grants and a way to drive tasks that need the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <asio/awaitable.hpp>

#include "shell/runtime/spawn.hpp"
#include "shell/testing/test_backend.hpp"
#include "src/commands/dispatch_command.hpp"
#include "src/context/app_context.hpp"
#include "src/downloads/download_state.hpp"
#include "src/mail_links/waiting.hpp"
#include "src/main/capabilities.hpp"
#include "src/main/origin.hpp"
#include "src/main/run_events.hpp"
#include "src/quit/quitting.hpp"

namespace glintmere::testing {

inline url::Url parsed(const char* text) { return *url::parse(text); }

inline constexpr char kHosted[] = "https://mail.example.com";
inline constexpr char kAccounts[] = "https://accounts.example.com";

// The text of an error reply, or "<not an error: ...>".
inline std::string error_of(const shell::Reply& reply) {
  if (const auto* error = std::get_if<shell::ErrorReply>(&reply)) return error->message;
  if (const auto* json = std::get_if<shell::JsonReply>(&reply)) return "<not an error: " + json->json_text + ">";
  return "<not an error: bytes>";
}

// The JSON text of a success reply, or "<error: ...>".
inline std::string json_of(const shell::Reply& reply) {
  if (const auto* json = std::get_if<shell::JsonReply>(&reply)) return json->json_text;
  if (const auto* error = std::get_if<shell::ErrorReply>(&reply)) return "<error: " + error->message + ">";
  return "<bytes>";
}

struct ProgramApp {
  shell::testing::TestBackend* backend = nullptr;
  std::optional<shell::App> app;
  url::Url production = parsed(kHosted);
  url::Url accounts = parsed(kAccounts);

  // `register_quitting` false leaves `Quitting` out, as a program that never registered it; `configure`
  // adds to the builder (a facility, more state) before the shell is built.
  explicit ProgramApp(bool register_quitting = true, std::function<void(shell::AppBuilder&)> configure = {}) {
    auto builder = shell::testing::test_builder(&backend);
    if (configure) configure(builder);
    builder.invoke_handler(dispatch_command);
    if (register_quitting) builder.manage<Quitting>();
    builder.manage<InFlight>().manage<Choices>().manage<PickerBusy>();
    builder.manage<Waiting>();
    builder.manage<Origin>(Origin{production});
    auto context = shell::testing::test_context();
    context.permissions[shell::kAppPermissionSet] = app_permission_set();
    auto built = builder.build(std::move(context));
    if (!built) ADD_FAILURE() << built.error();
    app.emplace(std::move(*built));
    // The double's loop only installs the run-event handler and returns.
    app->run_return(handle_run_event);
    EXPECT_TRUE(handle().authority().add_capability(hosted_origin_capability(production)));
    EXPECT_TRUE(handle().authority().add_capability(accounts_origin_capability(accounts)));
  }

  const shell::AppHandle& handle() const { return app->handle(); }

  // Window `label`, visible, showing `url`.
  void open_window(const std::string& label, const std::string& url) {
    auto built = shell::WindowBuilder(label, shell::WindowUrl::external(url)).build(handle());
    ASSERT_TRUE(built) << built.error();
    backend->set_page(label, url);
  }

  QuitPhase phase() const {
    auto* quitting = handle().try_state<Quitting>();
    std::lock_guard lock(quitting->quitting_lock);
    return quitting->phase;
  }
  void set_phase(QuitPhase phase) {
    auto* quitting = handle().try_state<Quitting>();
    std::lock_guard lock(quitting->quitting_lock);
    quitting->phase = phase;
  }

  shell::Reply invoke(const std::string& origin, const std::string& command,
                      shell::InvokeBody body = nlohmann::json::object()) {
    return backend->invoke("main", origin, command, std::move(body));
  }

  // Runs main-thread work queued by tasks (this thread plays the main thread) until `done` holds.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      backend->run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Starts `task` on the runtime; its value appears in the returned slot once it ends.
  template <class T>
  struct Outcome {
    mutable std::mutex mutex;
    std::optional<T> value;
    std::optional<T> get() const {
      std::lock_guard lock(mutex);
      return value;
    }
  };
  template <class T>
  static asio::awaitable<void> store(asio::awaitable<T> task, std::shared_ptr<Outcome<T>> outcome) {
    T value = co_await std::move(task);
    std::lock_guard lock(outcome->mutex);
    outcome->value = std::move(value);
  }
  template <class T>
  std::shared_ptr<Outcome<T>> start(asio::awaitable<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    runtime::spawn(handle().runtime(), store(std::move(task), outcome));
    return outcome;
  }

  // Starts `task` and runs main-thread work until it ends.
  template <class T>
  std::optional<T> drive(asio::awaitable<T> task) {
    auto outcome = start(std::move(task));
    run_until([&] { return outcome->get().has_value(); });
    return outcome->get();
  }
};

}  // namespace glintmere::testing
