// The update checks against the shell's double and a double of the self-updater: what each outcome
// shows, one check at a time, the declined version, a failed install, a quit under way, and the loop's
// timing.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>

#include "program_app_fixture.hpp"
#include "shell/runtime/oneshot.hpp"
#include "shell/runtime/sleep.hpp"
#include "src/dialog/dialog_types.hpp"
#include "src/menu/menu_event.hpp"
#include "src/updates/check_for_updates.hpp"
#include "src/updates/update_checks.hpp"
#include "src/updates/update_state.hpp"

namespace glintmere {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using testing::ProgramApp;
using Clock = std::chrono::steady_clock;

// The self-updater as a test arranges it. Each check answers the next queued result (no update when
// none is queued); while `hold` is set a check waits until the test releases it.
struct FakeUpdater {
  // Guards the answer queue, the held senders and the recorded configs, installs and check times,
  // which the test and the fake's coroutines both touch.
  std::mutex mutex;
  // Consumed front first, one per check; an empty queue means nullopt, which reads as no update.
  std::deque<shell::CheckResult> answers;
  bool hold = false;
  // One sender per held check, in the order the checks began; release(i) opens the i-th.
  std::vector<runtime::Sender<bool>> held;
  // When set, the factory returns this text as its error instead of an updater.
  std::optional<std::string> fail_build;
  // Returned as is by every install.
  shell::InstallResult install_result;
  std::vector<std::string> installed;  // the versions asked to install, in order
  std::vector<shell::UpdaterConfig> configs;
  // Recorded after the gate and the delay, so each pair spans the whole check as the caller saw
  // it.
  std::vector<std::pair<Clock::time_point, Clock::time_point>> check_times;  // start and end of each check
  // An extra sleep each check takes, used by the loop-timing test. Zero means none.
  Clock::duration check_takes{};

  std::size_t held_count() {
    std::lock_guard lock(mutex);
    return held.size();
  }
  void release(std::size_t index) {
    std::lock_guard lock(mutex);
    // at() throws if no check with that index is held yet.
    held.at(index).send(true);
  }
  std::size_t checks() {
    std::lock_guard lock(mutex);
    return check_times.size();
  }
};

// The answer and the gate are taken under the lock, but the waiting happens after it is released.
// Holding it across the co_await would stop release() from ever taking the lock.
asio::awaitable<shell::CheckResult> fake_check(std::shared_ptr<FakeUpdater> fake) {
  const auto started = Clock::now();
  std::optional<runtime::Receiver<bool>> gate;
  shell::CheckResult answer = std::nullopt;
  Clock::duration takes{};
  {
    std::lock_guard lock(fake->mutex);
    if (!fake->answers.empty()) {
      answer = std::move(fake->answers.front());
      fake->answers.pop_front();
    }
    if (fake->hold) {
      auto channel = runtime::oneshot<bool>();
      fake->held.push_back(std::move(channel.sender));
      gate.emplace(std::move(channel.receiver));
    }
    takes = fake->check_takes;
  }
  // Waits until the test calls release for this check.
  if (gate) co_await gate->recv();
  // Sleeps only when a delay was set, so other tests finish without waiting.
  if (takes > Clock::duration::zero()) co_await runtime::sleep_for(takes);
  std::lock_guard lock(fake->mutex);
  fake->check_times.emplace_back(started, Clock::now());
  co_return answer;
}

// Records the version it was asked for before answering, so a test can see that an install was
// attempted even when it fails.
asio::awaitable<shell::InstallResult> fake_install(std::shared_ptr<FakeUpdater> fake, shell::Update update) {
  std::lock_guard lock(fake->mutex);
  fake->installed.push_back(update.version);
  co_return fake->install_result;
}

// Every build is recorded, even one that fails, so tests count configs to learn how many times an
// updater was built.
shell::UpdaterFactory factory_of(std::shared_ptr<FakeUpdater> fake) {
  return [fake](const shell::AppHandle&, shell::UpdaterConfig config) -> std::expected<shell::Updater, std::string> {
    std::lock_guard lock(fake->mutex);
    fake->configs.push_back(config);
    if (fake->fail_build) return std::unexpected(*fake->fail_build);
    shell::Updater updater;
    updater.check = [fake] { return fake_check(fake); };
    updater.download_and_install = [fake](shell::Update update) { return fake_install(fake, std::move(update)); };
    return updater;
  };
}

// An update from 0.8.0 to the given version, which produces kOfferText when the version is 0.9.0.
shell::Update update_to(std::string version) {
  return {std::move(version), "0.8.0", std::nullopt, std::nullopt, "https://mail.example.com/b.tar.gz", "c2ln"};
}

// A ProgramApp whose updater facility is the fake's factory and which manages updates::State from
// the start.
struct UpdatesApp : ProgramApp {
  std::shared_ptr<FakeUpdater> fake;

  // Delegates so the builder's lambda and the fake member share one FakeUpdater.
  UpdatesApp() : UpdatesApp(std::make_shared<FakeUpdater>()) {}
  explicit UpdatesApp(std::shared_ptr<FakeUpdater> updater)
      : ProgramApp(true, [updater](shell::AppBuilder& builder) {
          builder.facility(shell::UpdaterOptions{factory_of(updater)});
          builder.manage<updates::State>();
        }),
        fake(std::move(updater)) {}

  // try_state cannot return null here, because the constructor registers the State.
  updates::State& state() const { return *handle().try_state<updates::State>(); }
  // Read under update_state_lock, the same lock the checks write under.
  bool checking() const {
    std::lock_guard lock(state().update_state_lock);
    return state().checking;
  }
  std::optional<std::string> skipped() const {
    std::lock_guard lock(state().update_state_lock);
    return state().skipped_version;
  }
  void queue(shell::CheckResult answer) {
    std::lock_guard lock(fake->mutex);
    fake->answers.push_back(std::move(answer));
  }
  // The check is wrapped to return true, so its Outcome has a value exactly when check_for_updates
  // has returned.
  std::shared_ptr<Outcome<bool>> check(bool interactive) { return start(ended(updates::check_for_updates(handle(), interactive))); }
  static asio::awaitable<bool> ended(asio::awaitable<void> task) {
    co_await std::move(task);
    co_return true;
  }
  // Runs main-thread work until `count` alerts have been put up.
  bool alerts(std::size_t count) { return run_until([&] { return backend->dialogs().size() == count; }); }
  bool done(const std::shared_ptr<Outcome<bool>>& outcome) { return run_until([&] { return outcome->get().has_value(); }); }
};

// The alert a row expects, compared field by field in expect_alert.
struct Shown {
  std::string title;
  std::string message;
  shell::DialogButtons::Kind buttons;
  DialogLevel level;
};

void expect_alert(const shell::testing::TestBackend::ShownDialog& dialog, const Shown& expected) {
  EXPECT_EQ(dialog.options.title, expected.title);
  EXPECT_EQ(dialog.options.message, expected.message);
  EXPECT_EQ(dialog.options.buttons.kind, expected.buttons);
  EXPECT_EQ(dialog.options.level, expected.level);
}

// The offer text for 0.9.0 when 0.8.0 is running.
constexpr char kOfferText[] = "Glintmere 0.9.0 is available. You have 0.8.0.\n\nInstall it now? Glintmere restarts to finish.";

TEST(CheckForUpdates, WhatEachOutcomeShowsFromTheMenuAndInTheBackground) {
  const Shown up_to_date{"You’re up to date", "Glintmere 0.8.0 is the newest version.", DialogButtons::Kind::Ok,
                         DialogLevel::Info};
  const Shown unreachable{"Couldn’t check for updates", "Couldn’t reach the update server: no route.",
                          DialogButtons::Kind::Ok, DialogLevel::Error};
  const Shown no_build{"Couldn’t check for updates", "the update endpoint is broken", DialogButtons::Kind::Ok,
                       DialogLevel::Error};
  struct Row {
    const char* name;
    bool interactive;
    shell::CheckResult answer;
    std::optional<std::string> fail_build;
    std::optional<Shown> alert;
    bool checking_while_shown;  // the up-to-date alert belongs to the check, the error alert comes after it
    std::string stderr_text;
  } rows[] = {
      {"menu, no update", true, std::nullopt, {}, up_to_date, true, ""},
      {"background, no update", false, std::nullopt, {}, std::nullopt, false, ""},
      {"menu, check fails", true, std::unexpected("Couldn’t reach the update server: no route."), {}, unreachable,
       false, ""},
      {"background, check fails", false, std::unexpected("Couldn’t reach the update server: no route."), {},
       std::nullopt, false, "[updates] Couldn’t reach the update server: no route.\n"},
      {"menu, updater not built", true, std::nullopt, "the update endpoint is broken", no_build, false, ""},
      {"background, updater not built", false, std::nullopt, "the update endpoint is broken", std::nullopt, false,
       "[updates] the update endpoint is broken\n"},
  };
  // A fresh app per row, so one row's state, dialogs or skipped version cannot leak into the next.
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    UpdatesApp p;
    // nullopt stands for no update; an unexpected value stands for a failed check.
    p.queue(row.answer);
    p.fake->fail_build = row.fail_build;
    // Background failures go to stderr with an "[updates] " prefix instead of an alert; menu
    // failures log nothing.
    CaptureStderr();
    auto outcome = p.check(row.interactive);
    if (row.alert) {
      ASSERT_TRUE(p.alerts(1));
      expect_alert(p.backend->dialogs()[0], *row.alert);
      EXPECT_EQ(p.checking(), row.checking_while_shown);
      // The check waits for its alert to be answered, so the outcome would not finish without
      // this.
      p.backend->answer_dialog(0, DialogAnswer::ok());
    }
    ASSERT_TRUE(p.done(outcome));
    EXPECT_EQ(GetCapturedStderr(), row.stderr_text);
    EXPECT_EQ(p.backend->dialogs().size(), row.alert ? 1u : 0u);
    EXPECT_FALSE(p.checking());
    EXPECT_EQ(p.skipped(), std::nullopt);
    // The updater is built from the compiled-in configuration, the running version and 30 seconds.
    ASSERT_EQ(p.fake->configs.size(), 1u);
    EXPECT_EQ(p.fake->configs[0].current_version, "0.8.0");
    EXPECT_EQ(p.fake->configs[0].timeout, std::chrono::seconds(30));
    EXPECT_EQ(p.fake->configs[0].endpoints,
              std::vector<std::string>{"https://mail.example.com/api/desktop/update/{{target}}/{{arch}}/{{current_version}}"});
  }
}

// Only Ok, Yes and a custom label that matches "Install and Restart" exactly (case included)
// install. Every other answer declines and records the version as skipped.
TEST(CheckForUpdates, AnOfferIsInstalledOnlyOnTheAnswersThatAgree) {
  struct Row {
    DialogAnswer answer;
    bool installs;
  } rows[] = {
      {DialogAnswer::custom("Install and Restart"), true},
      {DialogAnswer::ok(), true},
      {{DialogAnswer::Kind::Yes, {}}, true},
      {DialogAnswer::custom("Later"), false},
      {DialogAnswer::cancel(), false},
      {{DialogAnswer::Kind::No, {}}, false},
      {DialogAnswer::custom("install and restart"), false},
  };
  // Both the menu and the background offer follow the same rule.
  for (bool interactive : {true, false}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(interactive ? "menu, " : "background, ") + "answer " + row.answer.label);
      UpdatesApp p;
      p.queue(update_to("0.9.0"));
      auto outcome = p.check(interactive);
      ASSERT_TRUE(p.alerts(1));
      const auto offer = p.backend->dialogs()[0];
      expect_alert(offer, {"Update available", kOfferText, DialogButtons::Kind::OkCancelCustom, DialogLevel::Info});
      EXPECT_EQ(offer.options.buttons.first, "Install and Restart");
      EXPECT_EQ(offer.options.buttons.second, "Later");
      EXPECT_TRUE(p.checking()) << "the offer is made while the check runs";
      p.backend->answer_dialog(0, row.answer);
      // On install the process exits with the restart code and the version is not recorded as
      // skipped.
      if (row.installs) {
        // A successful install restarts the program: an exit with the restart code, and nothing more.
        ASSERT_TRUE(p.run_until([&] { return !p.backend->exit_requests.empty(); }));
        EXPECT_EQ(p.backend->exit_requests, std::vector<int>{shell::kRestartCode});
        EXPECT_EQ(p.backend->exited, shell::kRestartCode);
        EXPECT_EQ(p.fake->installed, std::vector<std::string>{"0.9.0"});
        EXPECT_EQ(p.skipped(), std::nullopt);
      } else {
        ASSERT_TRUE(p.done(outcome));
        EXPECT_TRUE(p.fake->installed.empty());
        EXPECT_TRUE(p.backend->exit_requests.empty());
        EXPECT_EQ(p.skipped(), "0.9.0");
        EXPECT_FALSE(p.checking());
      }
      // Both branches must still finish the check, and the offer must be the only alert: no
      // confirmation or error follows.
      ASSERT_TRUE(p.done(outcome));
      EXPECT_EQ(p.backend->dialogs().size(), 1u);
    }
  }
}

// The skipped version is set to 0.8.5 first, to show that a failed install neither clears it nor
// records 0.9.0.
TEST(CheckForUpdates, AFailedInstallIsReportedAndLeavesTheSkippedVersionAlone) {
  for (bool interactive : {true, false}) {
    SCOPED_TRACE(interactive ? "menu" : "background");
    UpdatesApp p;
    {
      std::lock_guard lock(p.state().update_state_lock);
      p.state().skipped_version = "0.8.5";
    }
    // Only the install fails; the check itself succeeded and made the offer.
    p.fake->install_result = std::unexpected("The update's signature is not valid: the signature does not match the file.");
    p.queue(update_to("0.9.0"));
    CaptureStderr();
    auto outcome = p.check(interactive);
    ASSERT_TRUE(p.alerts(1));
    p.backend->answer_dialog(0, DialogAnswer::custom("Install and Restart"));
    // From the menu the install error is shown under the check-failure title; the check already
    // counts as ended while it is shown. In the background it is only logged.
    if (interactive) {
      ASSERT_TRUE(p.alerts(2));
      expect_alert(p.backend->dialogs()[1],
                   {"Couldn’t check for updates", "The update's signature is not valid: the signature does not match the file.",
                    DialogButtons::Kind::Ok, DialogLevel::Error});
      EXPECT_FALSE(p.checking());
      p.backend->answer_dialog(1, DialogAnswer::ok());
    }
    ASSERT_TRUE(p.done(outcome));
    EXPECT_EQ(GetCapturedStderr(),
              interactive ? "" : "[updates] The update's signature is not valid: the signature does not match the file.\n");
    EXPECT_EQ(p.fake->installed, std::vector<std::string>{"0.9.0"});
    EXPECT_TRUE(p.backend->exit_requests.empty());
    EXPECT_EQ(p.skipped(), "0.8.5");
    EXPECT_FALSE(p.checking());
  }
}

// Only one skipped version is kept. Background checks stay quiet about it, the menu always offers
// it, and declining a newer version replaces it.
TEST(CheckForUpdates, ADeclinedVersionIsOfferedAgainOnlyFromTheMenuUntilANewerOneIsDeclined) {
  UpdatesApp p;
  // Background offer of V, "Later".
  p.queue(update_to("0.9.0"));
  auto first = p.check(false);
  ASSERT_TRUE(p.alerts(1));
  p.backend->answer_dialog(0, DialogAnswer::custom("Later"));
  ASSERT_TRUE(p.done(first));
  EXPECT_EQ(p.skipped(), "0.9.0");

  // Later background checks say nothing while V is offered.
  for (int i = 0; i < 2; ++i) {
    p.queue(update_to("0.9.0"));
    ASSERT_TRUE(p.done(p.check(false)));
  }
  EXPECT_EQ(p.backend->dialogs().size(), 1u);

  // The menu still offers V; declining it there keeps V.
  p.queue(update_to("0.9.0"));
  auto menu = p.check(true);
  ASSERT_TRUE(p.alerts(2));
  EXPECT_EQ(p.backend->dialogs()[1].options.message, kOfferText);
  p.backend->answer_dialog(1, DialogAnswer::custom("Later"));
  ASSERT_TRUE(p.done(menu));
  EXPECT_EQ(p.skipped(), "0.9.0");

  // A newer W is offered in the background; declining it replaces V, which is then offered again.
  p.queue(update_to("0.10.0"));
  auto newer = p.check(false);
  ASSERT_TRUE(p.alerts(3));
  EXPECT_EQ(p.backend->dialogs()[2].options.message,
            "Glintmere 0.10.0 is available. You have 0.8.0.\n\nInstall it now? Glintmere restarts to finish.");
  p.backend->answer_dialog(2, DialogAnswer::cancel());
  ASSERT_TRUE(p.done(newer));
  EXPECT_EQ(p.skipped(), "0.10.0");
  p.queue(update_to("0.9.0"));
  auto again = p.check(false);
  ASSERT_TRUE(p.alerts(4));
  EXPECT_EQ(p.backend->dialogs()[3].options.message, kOfferText);
  p.backend->answer_dialog(3, DialogAnswer::custom("Later"));
  ASSERT_TRUE(p.done(again));
  EXPECT_TRUE(p.fake->installed.empty());
}

// hold keeps the first check waiting inside the fake. That lets a second click arrive while
// checking is set.
TEST(CheckForUpdates, TwoQuickClicksOneCheckAtATime) {
  UpdatesApp p;
  p.fake->hold = true;
  p.queue(update_to("0.9.0"));
  // The menu handler's own path: each click starts a task.
  handle_menu_event(p.handle(), shell::MenuEvent{"check-for-updates"});
  ASSERT_TRUE(p.run_until([&] { return p.fake->held_count() == 1; }));
  handle_menu_event(p.handle(), shell::MenuEvent{"check-for-updates"});
  ASSERT_TRUE(p.alerts(1));
  expect_alert(p.backend->dialogs()[0], {"Already checking", "Glintmere is already checking for updates.",
                                         DialogButtons::Kind::Ok, DialogLevel::Info});
  p.backend->answer_dialog(0, DialogAnswer::ok());
  // A background check meanwhile ends silently and leaves the running check alone.
  ASSERT_TRUE(p.done(p.check(false)));
  EXPECT_TRUE(p.checking());
  EXPECT_EQ(p.fake->configs.size(), 1u) << "only the first click builds an updater";

  // The first check now offers an update; a click while the offer is up is told the same.
  p.fake->release(0);
  ASSERT_TRUE(p.alerts(2));
  EXPECT_EQ(p.backend->dialogs()[1].options.title, "Update available");
  handle_menu_event(p.handle(), shell::MenuEvent{"check-for-updates"});
  ASSERT_TRUE(p.alerts(3));
  EXPECT_EQ(p.backend->dialogs()[2].options.title, "Already checking");
  p.backend->answer_dialog(2, DialogAnswer::ok());

  // Once the first shows its error alert, a new click starts a new check.
  p.fake->install_result = std::unexpected("The update could not be downloaded: the server answered 404 Not Found.");
  // The failed install ends the first check with its error alert, and a new click is no longer
  // turned away.
  p.backend->answer_dialog(1, DialogAnswer::custom("Install and Restart"));
  ASSERT_TRUE(p.alerts(4));
  EXPECT_EQ(p.backend->dialogs()[3].options.title, "Couldn’t check for updates");
  // With hold off and the queue empty, the new check answers no update straight away.
  p.fake->hold = false;
  handle_menu_event(p.handle(), shell::MenuEvent{"check-for-updates"});
  ASSERT_TRUE(p.alerts(5));
  EXPECT_EQ(p.backend->dialogs()[4].options.title, "You’re up to date");
  // The second click built a second updater.
  EXPECT_EQ(p.fake->configs.size(), 2u);
}

// In both quit phases the menu check, the background check and the menu handler return without
// building an updater or showing anything. The queued error would have reached stderr had any
// check run.
TEST(CheckForUpdates, NothingStartsWhileAQuitIsUnderWay) {
  for (auto phase : {QuitPhase::AskedPage, QuitPhase::Exiting}) {
    UpdatesApp p;
    p.set_phase(phase);
    p.queue(std::unexpected("never asked"));
    CaptureStderr();
    ASSERT_TRUE(p.done(p.check(true)));
    ASSERT_TRUE(p.done(p.check(false)));
    handle_menu_event(p.handle(), shell::MenuEvent{"check-for-updates"});
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(p.fake->configs.empty());
    EXPECT_FALSE(p.checking());
    EXPECT_TRUE(p.backend->dialogs().empty());
  }
}

// The quit starts while the check is held inside the fake. When the answer arrives no offer is
// shown, and the version is recorded as declined.
TEST(CheckForUpdates, AnOfferThatAQuitOvertakesCountsAsDeclined) {
  for (bool interactive : {true, false}) {
    UpdatesApp p;
    p.fake->hold = true;
    p.queue(update_to("0.9.0"));
    auto outcome = p.check(interactive);
    ASSERT_TRUE(p.run_until([&] { return p.fake->held_count() == 1; }));
    p.set_phase(QuitPhase::AskedPage);
    p.fake->release(0);
    ASSERT_TRUE(p.done(outcome));
    EXPECT_TRUE(p.backend->dialogs().empty());
    EXPECT_TRUE(p.fake->installed.empty());
    EXPECT_EQ(p.skipped(), "0.9.0");
    EXPECT_FALSE(p.checking());
  }
}

// An app that already has a State keeps the same object and its skipped version. An app without
// one gets a new State with nothing skipped and no check running.
TEST(UpdateChecks, StartingKeepsARegisteredStateAndRegistersOneOtherwise) {
  UpdatesApp registered;
  {
    std::lock_guard lock(registered.state().update_state_lock);
    registered.state().skipped_version = "0.8.5";
  }
  updates::State* before = &registered.state();
  updates::start_update_checks(registered.handle());
  EXPECT_EQ(&registered.state(), before);
  EXPECT_EQ(registered.skipped(), "0.8.5");

  ProgramApp bare;
  ASSERT_EQ(bare.handle().try_state<updates::State>(), nullptr);
  updates::start_update_checks(bare.handle());
  const auto* state = bare.handle().try_state<updates::State>();
  ASSERT_NE(state, nullptr);
  std::lock_guard lock(state->update_state_lock);
  EXPECT_EQ(state->skipped_version, std::nullopt);
  EXPECT_FALSE(state->checking);
}

// After the app is destroyed, the loop started on it must not keep the core alive.
TEST(UpdateChecks, TheLoopDoesNotKeepTheApplicationAlive) {
  auto p = std::make_unique<UpdatesApp>();
  updates::start_update_checks(p->handle());
  std::weak_ptr<shell::AppCore> core = p->handle().core();
  p.reset();
  EXPECT_TRUE(core.expired());
}

TEST(UpdateChecks, TheLoopWaitsFirstThenCountsEachPauseFromTheEndOfACheck) {
  UpdatesApp p;
  p.fake->check_takes = std::chrono::milliseconds(120);
  const auto first = std::chrono::milliseconds(60);
  const auto interval = std::chrono::milliseconds(150);
  // The number of holders before the loop starts. The loop must return to it once it is sleeping.
  const long holders = p.handle().core().use_count();
  const auto spawned = Clock::now();
  // The loop gets a weak handle, so it holds the app only while a check runs.
  runtime::spawn(p.handle().runtime(), updates::update_loop(shell::WeakAppHandle(p.handle()), first, interval));
  ASSERT_TRUE(p.run_until([&] { return p.fake->checks() >= 3; }));
  // Ended while the loop sleeps, not while a check holds the application: the check would then be the
  // last to let go of it, on a worker thread of the runtime that must join that thread.
  ASSERT_TRUE(p.run_until([&] { return p.handle().core().use_count() == holders; }));
  std::vector<std::pair<Clock::time_point, Clock::time_point>> times;
  {
    std::lock_guard lock(p.fake->mutex);
    times = p.fake->check_times;
  }
  // The loop waits the first delay of 60 ms before its first check.
  EXPECT_GE(times[0].first - spawned, first);
  // Each pause is measured from the end of the previous check. With checks taking 120 ms, counting
  // from the start would leave only a 30 ms gap instead of 150 ms.
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i].first - times[i - 1].second, interval) << i;
  // Background checks that find nothing show nothing.
  EXPECT_TRUE(p.backend->dialogs().empty());
}

}  // namespace
}  // namespace glintmere
