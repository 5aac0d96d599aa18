#pragma once
// The program right after its setup hook, over the shell's double: rights granted, window "main" made,
// the menu bar set.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "shell/testing/test_backend.hpp"
#include "src/context/app_context.hpp"
#include "src/main/origin.hpp"
#include "src/main/setup_app.hpp"
#include "src/quit/quitting.hpp"

namespace glintmere::testing {

inline url::Url parsed(const char* text) { return *url::parse(text); }

inline std::string error_of(const shell::Reply& reply) {
  const auto* error = std::get_if<shell::ErrorReply>(&reply);
  return error ? error->message : std::string("<not an error>");
}

// The program after its setup hook, over the shell's double, with the URL opener registered unless
// asked otherwise.
struct Program {
  shell::testing::TestBackend* backend = nullptr;
  std::optional<shell::App> app;
  url::Url production = parsed("https://mail.example.com");
  url::Url accounts = parsed("https://accounts.example.com");
  std::expected<void, std::string> setup_result;

  // `arrange` sets the double up before the shell is built; without `url_opener` the program has not
  // registered the URL opener.
  explicit Program(bool url_opener = true, std::function<void(shell::testing::TestBackend&)> arrange = {}) {
    auto builder = shell::testing::test_builder(&backend);
    if (arrange) arrange(*backend);
    if (url_opener) builder.facility(shell::UrlOpenerOptions{});
    builder.manage<Quitting>().manage<Origin>(Origin{production});
    auto context = shell::testing::test_context();
    context.permissions[shell::kAppPermissionSet] = app_permission_set();
    auto built = builder.build(std::move(context));
    if (!built) ADD_FAILURE() << built.error();
    app.emplace(std::move(*built));
    setup_result = setup_app(handle(), production, accounts);
  }

  const shell::AppHandle& handle() const { return app->handle(); }

  // Runs main-thread work queued by other threads (this thread plays the main thread) until `done`.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      backend->run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

}  // namespace glintmere::testing
