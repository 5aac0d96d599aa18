#include "src/updates/check_for_updates.hpp"

#include <optional>
#include <string>

#include "shell/runtime/failure_line.hpp"
#include "src/dialog/message_dialog.hpp"
#include "src/quit/advance_quit.hpp"
#include "src/updates/update_state.hpp"

namespace glintmere::updates {
namespace {

constexpr char kInstallAndRestart[] = "Install and Restart";
constexpr char kLater[] = "Later";

bool agrees_to_install(const DialogAnswer& answer) {
  return answer.kind == DialogAnswer::Kind::Yes || answer.kind == DialogAnswer::Kind::Ok ||
         (answer.kind == DialogAnswer::Kind::Custom && answer.label == kInstallAndRestart);
}

std::string offer_message(const shell::Update& update) {
  return "Glintmere " + update.version + " is available. You have " + update.current_version +
         ".\n\nInstall it now? Glintmere restarts to finish.";
}

// Marks a check as running; false when one already was (and then leaves the mark to it).
bool begin_check(State& state) {
  std::lock_guard lock(state.update_state_lock);
  const bool was_checking = state.checking;
  state.checking = true;
  return !was_checking;
}

void end_check(State& state) {
  std::lock_guard lock(state.update_state_lock);
  state.checking = false;
}

std::optional<std::string> skipped_version(const State& state) {
  std::lock_guard lock(state.update_state_lock);
  return state.skipped_version;
}

void skip_version(State& state, const std::string& version) {
  std::lock_guard lock(state.update_state_lock);
  state.skipped_version = version;
}

// Offers `update`; installs it when the user agrees. An error of the install, or nothing. A successful
// install restarts the program and sets `restarting`.
asio::awaitable<std::optional<std::string>> offer(shell::AppHandle app, State& state, shell::Updater& updater,
                                                  shell::Update update, bool interactive, bool& restarting) {
  // A declined version is offered again only when the user asks.
  if (!interactive && skipped_version(state) == update.version) co_return std::nullopt;
  const DialogAnswer answer =
      co_await message_dialog(app, "Update available", offer_message(update),
                              DialogButtons::ok_cancel_custom(kInstallAndRestart, kLater), DialogLevel::Info);
  if (!agrees_to_install(answer)) {
    skip_version(state, update.version);
    co_return std::nullopt;
  }
  shell::InstallResult installed = co_await updater.download_and_install(update);
  if (!installed) co_return installed.error();
  restarting = true;
  app.restart();
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<void> check_for_updates(shell::AppHandle app, bool interactive) {
  if (!not_quitting(app.state())) co_return;
  // Set-up registers it; a check that comes first registers it itself rather than not checking.
  app.state().manage<State>();
  State& state = *app.try_state<State>();
  if (!begin_check(state)) {
    if (interactive)
      co_await message_dialog(app, "Already checking", "Glintmere is already checking for updates.",
                              DialogButtons::ok(), DialogLevel::Info);
    co_return;
  }

  std::optional<std::string> error;
  bool restarting = false;
  auto updater = app.updater(kUpdateRequestTimeout);
  if (!updater) {
    error = updater.error();
  } else {
    shell::CheckResult found = co_await updater->check();
    if (!found) {
      error = found.error();
    } else if (!*found) {
      if (interactive)
        co_await message_dialog(app, "You’re up to date",
                                "Glintmere " + app.package_info().version.text() + " is the newest version.",
                                DialogButtons::ok(), DialogLevel::Info);
    } else {
      error = co_await offer(app, state, *updater, std::move(**found), interactive, restarting);
    }
  }
  // The program is on its way out and starts anew; nothing more is checked or shown.
  if (restarting) co_return;
  end_check(state);

  if (!error) co_return;
  if (interactive) {
    co_await message_dialog(app, "Couldn’t check for updates", *error, DialogButtons::ok(), DialogLevel::Error);
  } else {
    runtime::write_line_to_stderr("[updates] " + *error);
  }
}

asio::awaitable<void> check_for_updates_from_menu(shell::AppHandle app) {
  co_await check_for_updates(std::move(app), true);
}

}  // namespace glintmere::updates
