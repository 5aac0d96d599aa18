// Run events and the quit hand-shake against the shell's double: the phase table, which pages are
// asked, what happens while the page is asked, and the page's and the fallback's go-ahead.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "program_app_fixture.hpp"
#include "src/main/run_events.hpp"
#include "src/quit/advance_quit.hpp"
#include "src/quit/quit_script.hpp"
#include "src/quit/ready_to_quit.hpp"

namespace glintmere {
namespace {

using shell::WindowOp;
using testing::json_of;
using testing::kHosted;
using testing::ProgramApp;

// dispatchEvent returns false when a listener calls preventDefault on the cancelable event. In
// that case the page keeps the quit from going on and ready_to_quit is not invoked.
constexpr char kQuitScript[] =
    "if (window.dispatchEvent(new CustomEvent('glintmere:quit', { cancelable: true }))) "
    "window.__GLINTMERE_IPC__.invoke('ready_to_quit')";

// An exit request from outside the program (a signal, the desktop's quit action).
void request_exit_from_outside(ProgramApp& p, std::optional<int> code = std::nullopt) {
  // A request with no code stands for a plain quit. The second field is left empty.
  p.backend->deliver(shell::ExitRequested{code, {}});
}

// A program whose window "main" shows an app page, with a popup beside it.
struct AppPageShown : ProgramApp {
  AppPageShown() {
    open_window("main", std::string(kHosted) + "/inbox?folder=1");
    open_window("popup-1", std::string(kHosted) + "/compose");
    // The ops recorded while opening the windows are cleared, so a test sees only what the quit
    // did.
    for (auto& [label, window] : backend->windows) window.ops.clear();
  }
  const shell::testing::WindowRecord& main() const { return backend->windows.at("main"); }
};

// The full 3 × 3 table of phases and requests. NoPage always exits. PageOpen asks the page only
// from Idle and exits otherwise. PageReady finishes the exit only from AskedPage and changes
// nothing otherwise.
TEST(AdvanceQuit, EveryPhaseAndRequest) {
  struct Cell {
    QuitPhase before;
    QuitRequest request;
    QuitPhase after;
    QuitDecision decision;
  } cells[] = {
      {QuitPhase::Idle, QuitRequest::NoPage, QuitPhase::Exiting, QuitDecision::ExitNow},
      {QuitPhase::Idle, QuitRequest::PageOpen, QuitPhase::AskedPage, QuitDecision::AskPage},
      {QuitPhase::Idle, QuitRequest::PageReady, QuitPhase::Idle, QuitDecision::NoChange},
      {QuitPhase::AskedPage, QuitRequest::NoPage, QuitPhase::Exiting, QuitDecision::ExitNow},
      {QuitPhase::AskedPage, QuitRequest::PageOpen, QuitPhase::Exiting, QuitDecision::ExitNow},
      {QuitPhase::AskedPage, QuitRequest::PageReady, QuitPhase::Exiting, QuitDecision::FinishExit},
      {QuitPhase::Exiting, QuitRequest::NoPage, QuitPhase::Exiting, QuitDecision::ExitNow},
      {QuitPhase::Exiting, QuitRequest::PageOpen, QuitPhase::Exiting, QuitDecision::ExitNow},
      {QuitPhase::Exiting, QuitRequest::PageReady, QuitPhase::Exiting, QuitDecision::NoChange},
  };
  for (const auto& cell : cells) {
    ProgramApp p;
    // set_phase forces the starting phase, so each cell is checked on its own.
    p.set_phase(cell.before);
    EXPECT_EQ(advance_quit(p.handle().state(), cell.request), cell.decision)
        << static_cast<int>(cell.before) << " " << static_cast<int>(cell.request);
    EXPECT_EQ(p.phase(), cell.after) << static_cast<int>(cell.before) << " " << static_cast<int>(cell.request);
  }
}

// Eight threads race a PageReady in AskedPage. Only the first moves the phase to Exiting and gets
// FinishExit; the rest find Exiting and get NoChange.
TEST(AdvanceQuit, ExactlyOneOfManyGoAheadsFinishesTheExit) {
  ProgramApp p;
  p.set_phase(QuitPhase::AskedPage);
  std::atomic<int> finishing{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (advance_quit(p.handle().state(), QuitRequest::PageReady) == QuitDecision::FinishExit) ++finishing;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(finishing.load(), 1);
}

TEST(NotQuitting, OnlyIdleOrUnregistered) {
  // With the quit state not registered (the false argument), not_quitting still answers true.
  EXPECT_TRUE(not_quitting(ProgramApp(false).handle().state()));
  for (auto [phase, expected] : {std::pair{QuitPhase::Idle, true}, std::pair{QuitPhase::AskedPage, false},
                                 std::pair{QuitPhase::Exiting, false}}) {
    ProgramApp p;
    p.set_phase(phase);
    EXPECT_EQ(not_quitting(p.handle().state()), expected) << static_cast<int>(phase);
  }
}

TEST(QuitScript, DispatchesTheCancelableEventThenInvokesReadyToQuit) { EXPECT_EQ(quit_script(), kQuitScript); }

TEST(ExitRequested, AnAppPageIsAskedAndEverythingHiddenWhileTheExitIsHeld) {
  AppPageShown p;
  request_exit_from_outside(p);
  // Only the quit script runs, in window "main".
  EXPECT_EQ(p.main().evaluated, std::vector<std::string>{kQuitScript});
  // exited stays empty while the exit is held and holds the exit code once the program ends.
  EXPECT_FALSE(p.backend->exited) << "held back";
  EXPECT_EQ(p.phase(), QuitPhase::AskedPage);
  // While the page decides, every window and the app itself are hidden.
  EXPECT_FALSE(p.main().visible);
  EXPECT_FALSE(p.backend->windows.at("popup-1").visible);
  EXPECT_TRUE(p.backend->app_hidden);
  EXPECT_TRUE(p.backend->windows.at("popup-1").evaluated.empty()) << "only window main is asked";
}

TEST(ExitRequested, TheProgramsOwnExitRequestIsHeldToo) {
  AppPageShown p;
  // The program's own exit(0) goes through the same hold as an outside request.
  p.handle().exit(0);
  EXPECT_EQ(p.main().evaluated.size(), 1u);
  EXPECT_FALSE(p.backend->exited);
  EXPECT_EQ(p.phase(), QuitPhase::AskedPage);
}

TEST(ExitRequested, OtherPagesEndTheProgramAtOnceWithoutAScript) {
  // None of these pages is an app page on the hosted origin, so the exit goes through with code 0.
  // No script is run and nothing is hidden.
  const std::string cases[] = {
      "glintmere://localhost/index.html",           // the built-in start page
      std::string(kHosted) + "/api/health",        // the web app's API, not an app page
      std::string(kHosted) + "/api/",
      std::string(testing::kAccounts) + "/login",  // the accounts site
      "https://mail.example.com:8443/inbox",       // same host, another origin
      "http://mail.example.com/inbox",
      "about:blank",
      "",  // the window shows no page
  };
  for (const auto& page : cases) {
    ProgramApp p;
    p.open_window("main", page);
    request_exit_from_outside(p);
    EXPECT_EQ(p.backend->exited, 0) << page;
    EXPECT_EQ(p.phase(), QuitPhase::Exiting) << page;
    EXPECT_TRUE(p.backend->windows.at("main").evaluated.empty()) << page;
    EXPECT_TRUE(p.backend->windows.at("main").visible) << page << ": nothing is hidden";
  }
  // A path that merely starts like the API is an app page.
  ProgramApp p;
  // Only paths under "/api/" count as the API, so "/apis" is an app page and gets asked.
  p.open_window("main", std::string(kHosted) + "/apis");
  request_exit_from_outside(p);
  EXPECT_EQ(p.phase(), QuitPhase::AskedPage);
}

// Without window "main" there is no page to ask.
TEST(ExitRequested, WithoutWindowMainTheProgramEndsAtOnce) {
  ProgramApp p;
  p.open_window("popup-1", std::string(kHosted) + "/inbox");
  request_exit_from_outside(p);
  EXPECT_EQ(p.backend->exited, 0);
  EXPECT_EQ(p.phase(), QuitPhase::Exiting);
}

TEST(ExitRequested, TheRestartCodeGoesThroughAndLeavesThePhaseAlone) {
  AppPageShown p;
  // The restart code bypasses the hand-shake and leaves the phase at Idle, so a later quit would
  // still ask the page.
  request_exit_from_outside(p, shell::kRestartCode);
  EXPECT_EQ(p.backend->exited, shell::kRestartCode);
  EXPECT_EQ(p.phase(), QuitPhase::Idle);
  EXPECT_TRUE(p.main().evaluated.empty());
  EXPECT_TRUE(p.main().visible);
}

TEST(ExitRequested, AScriptThatCannotRunLetsTheExitThroughWithNothingHidden) {
  AppPageShown p;
  // The script fails and nothing is hidden, which shows that hiding happens only after the script
  // has run.
  p.backend->fail_eval = "the web view is gone";
  request_exit_from_outside(p);
  EXPECT_EQ(p.backend->exited, 0);
  EXPECT_EQ(p.phase(), QuitPhase::Exiting);
  EXPECT_TRUE(p.main().visible);
  EXPECT_FALSE(p.backend->app_hidden);
}

TEST(ExitRequested, AWindowThatCannotBeHiddenDoesNotStopTheOthers) {
  AppPageShown p;
  // A failed window hide does not stop the app from being hidden or the phase from reaching
  // AskedPage.
  p.backend->fail_op[WindowOp::Hide] = "cannot hide";
  request_exit_from_outside(p);
  EXPECT_FALSE(p.backend->exited);
  EXPECT_TRUE(p.backend->app_hidden);
  EXPECT_EQ(p.phase(), QuitPhase::AskedPage);
}

TEST(ExitRequested, ASecondRequestWhileThePageIsAskedGoesThrough) {
  AppPageShown p;
  request_exit_from_outside(p);
  ASSERT_FALSE(p.backend->exited);
  // A second request arrives in AskedPage, which per the table exits at once.
  request_exit_from_outside(p);
  EXPECT_EQ(p.backend->exited, 0);
  EXPECT_EQ(p.phase(), QuitPhase::Exiting);
  EXPECT_EQ(p.main().evaluated.size(), 1u) << "the page is asked once";
}

TEST(ReadyToQuit, WhileNoQuitIsUnderWayAnswersNullAndChangesNothing) {
  AppPageShown p;
  // In Idle a go-ahead is a PageReady with no effect: it answers null and requests no exit.
  EXPECT_EQ(json_of(p.invoke(kHosted, "ready_to_quit")), "null");
  EXPECT_EQ(p.phase(), QuitPhase::Idle);
  EXPECT_TRUE(p.backend->exit_requests.empty());
  // A later quit still asks the page.
  request_exit_from_outside(p);
  EXPECT_EQ(p.phase(), QuitPhase::AskedPage);
  EXPECT_EQ(p.main().evaluated.size(), 1u);
}

TEST(ReadyToQuit, ThePagesGoAheadEndsTheProgramWithCodeZero) {
  AppPageShown p;
  request_exit_from_outside(p);
  EXPECT_EQ(json_of(p.invoke(kHosted, "ready_to_quit")), "null");
  // exit_requests records each exit the program itself asks for. The go-ahead asks for exactly
  // one, with code 0.
  EXPECT_EQ(p.backend->exit_requests, std::vector<int>{0});
  EXPECT_EQ(p.backend->exited, 0);
  EXPECT_EQ(p.phase(), QuitPhase::Exiting);
  // Once exiting, a further go-ahead asks for nothing.
  EXPECT_EQ(json_of(p.invoke(kHosted, "ready_to_quit")), "null");
  EXPECT_EQ(p.backend->exit_requests, std::vector<int>{0});
}

TEST(QuitFallback, SaysGoForAPageThatNeverAnswers) {
  AppPageShown p;
  request_exit_from_outside(p);
  // The fallback waits 20 ms and then acts as the page's go-ahead.
  ASSERT_TRUE(p.drive([](shell::AppHandle app) -> asio::awaitable<bool> {
                co_await quit_fallback(app, std::chrono::milliseconds(20));
                co_return true;
              }(p.handle())));
  // The exit request can be posted after the fallback returns, so the loop runs until it shows up.
  p.run_until([&] { return !p.backend->exit_requests.empty(); });
  EXPECT_EQ(p.backend->exit_requests, std::vector<int>{0});
  EXPECT_EQ(p.phase(), QuitPhase::Exiting);
}

TEST(QuitFallback, DoesNothingAfterThePageAnsweredOrWithoutAQuit) {
  AppPageShown p;
  auto fallback = [](shell::AppHandle app) -> asio::awaitable<bool> {
    co_await quit_fallback(app, std::chrono::milliseconds(1));
    co_return true;
  };
  // With no quit under way the fallback's go-ahead finds Idle and does nothing.
  ASSERT_TRUE(p.drive(fallback(p.handle())));
  EXPECT_TRUE(p.backend->exit_requests.empty()) << "no quit under way";
  EXPECT_EQ(p.phase(), QuitPhase::Idle);

  request_exit_from_outside(p);
  EXPECT_EQ(json_of(p.invoke(kHosted, "ready_to_quit")), "null");
  ASSERT_TRUE(p.drive(fallback(p.handle())));
  // Any pending work is run, so a second exit request would show here if one had been posted.
  p.backend->run_pending();
  EXPECT_EQ(p.backend->exit_requests, std::vector<int>{0}) << "the exit is asked once";
}

TEST(QuitFallback, WaitsEighteenSecondsByDefault) { EXPECT_EQ(kQuitFallbackDelay, std::chrono::seconds(18)); }

TEST(Reopen, BringsTheProgramForwardUnlessAQuitIsUnderWay) {
  AppPageShown p;
  ASSERT_TRUE(p.backend->windows.at("main").visible);
  (void)p.handle().get_window("main")->hide();
  (void)p.handle().hide();
  // Reopen shows and focuses "main" and unhides the app.
  p.backend->deliver(shell::Reopen{});
  EXPECT_TRUE(p.main().visible);
  EXPECT_TRUE(p.main().focused);
  EXPECT_FALSE(p.backend->app_hidden);

  request_exit_from_outside(p);
  ASSERT_FALSE(p.main().visible);
  // During a quit, Reopen does nothing, so the windows stay hidden while the page decides.
  p.backend->deliver(shell::Reopen{});
  EXPECT_FALSE(p.main().visible);
  EXPECT_TRUE(p.backend->app_hidden);
}

}  // namespace
}  // namespace glintmere
