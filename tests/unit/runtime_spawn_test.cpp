// Tasks and posted functions on the worker pool: all of them run, failures are reported as one line
// and do not stop the runtime.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <semaphore>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/runtime/block_on.hpp"
#include "shell/runtime/failure_line.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/runtime/sleep.hpp"
#include "shell/runtime/spawn.hpp"

namespace glintmere::runtime {
namespace {

using namespace std::chrono_literals;
using ::testing::UnorderedElementsAre;

// Collects reported lines; `expected` counts down once per line so a test can wait for them.
struct ReportedLines {
  explicit ReportedLines(std::ptrdiff_t expected) : arrived(expected) {}
  FailureSink sink() {
    return [this](std::string_view line) {
      {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
      }
      arrived.count_down();
    };
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
  std::latch arrived;
};

asio::awaitable<void> mark_after_yield(const Runtime& rt, std::atomic<int>& runs, std::atomic<int>& off_worker,
                                       std::latch& done) {
  co_await sleep_for(0ms);
  if (!current_thread_is_worker(rt)) ++off_worker;
  ++runs;
  done.count_down();
}

asio::awaitable<void> spawn_children(Runtime& rt, int children, std::vector<std::atomic<int>>& runs,
                                     std::latch& done) {
  for (int i = 0; i < children; ++i) {
    spawn(rt, [](std::atomic<int>& run, std::latch& finished) -> asio::awaitable<void> {
      ++run;
      finished.count_down();
      co_return;
    }(runs[static_cast<std::size_t>(i)], done));
  }
  co_return;
}

TEST(RuntimeSpawn, EveryTaskRunsExactlyOnce) {
  // Everything the tasks touch is declared before the runtime, so it outlives the worker threads.
  constexpr int kTasks = 5000;
  std::vector<std::atomic<int>> runs(kTasks);
  std::atomic<int> off_worker = 0;
  std::latch done(kTasks);
  Runtime rt(RuntimeOptions{.workers = 4});
  for (int i = 0; i < kTasks; ++i)
    spawn(rt, mark_after_yield(rt, runs[static_cast<std::size_t>(i)], off_worker, done));
  done.wait();
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "task " << i;
  EXPECT_EQ(off_worker.load(), 0);
}

TEST(RuntimeSpawn, TasksSpawnedFromTasksRun) {
  constexpr int kChildren = 1000;
  std::vector<std::atomic<int>> runs(kChildren);
  std::latch done(kChildren);
  Runtime rt;
  spawn(rt, spawn_children(rt, kChildren, runs, done));
  done.wait();
  for (auto& run : runs) EXPECT_EQ(run.load(), 1);
}

asio::awaitable<void> throw_runtime_error(std::string text) {
  co_await sleep_for(0ms);
  throw std::runtime_error(text);
}

asio::awaitable<void> throw_int() {
  throw 7;
  co_return;
}

asio::awaitable<int> answer() {
  co_await sleep_for(0ms);
  co_return 42;
}

asio::awaitable<void> meet(std::latch& everyone) {
  // Holds its worker until every worker holds one: only possible if all workers are still alive.
  everyone.arrive_and_wait();
  co_return;
}

TEST(RuntimeSpawn, EscapingExceptionIsReportedAndRuntimeKeepsGoing) {
  constexpr std::size_t kWorkers = 3;
  ReportedLines reported(2);
  std::latch everyone(kWorkers);
  std::latch met(kWorkers);
  Runtime rt(RuntimeOptions{.workers = kWorkers, .report_failure = reported.sink()});
  spawn(rt, throw_runtime_error("disk on fire\nand smoking"));
  spawn(rt, throw_int());
  reported.arrived.wait();
  EXPECT_THAT(reported.taken(), UnorderedElementsAre("[glintmere] task failed: disk on fire and smoking",
                                                     "[glintmere] task failed: unknown exception"));

  EXPECT_EQ(block_on(rt, answer()), 42);
  for (std::size_t i = 0; i < kWorkers; ++i) {
    spawn(rt, [](std::latch& all, std::latch& done) -> asio::awaitable<void> {
      co_await meet(all);
      done.count_down();
    }(everyone, met));
  }
  met.wait();
}

// The threads of this process other than the caller, as /proc lists them.
std::vector<std::filesystem::path> other_threads() {
  const std::string self = std::to_string(gettid());
  std::vector<std::filesystem::path> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    if (task.path().filename() != self) threads.push_back(task.path());
  return threads;
}

// Times the other threads gave up their processor to wait, from the kernel's count per thread. A
// worker that is woken for something and goes back to sleep adds one.
long waits_of_other_threads() {
  long total = 0;
  for (const auto& thread : other_threads()) {
    std::ifstream status(thread / "status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

// Waits until every other thread sleeps (the workers idle again), for up to a generous limit.
bool others_asleep_soon() {
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < limit) {
    bool asleep = true;
    for (const auto& thread : other_threads()) {
      std::ifstream stat(thread / "stat");
      std::string line;
      std::getline(stat, line);
      // The state follows the command name's closing parenthesis.
      const auto close = line.rfind(')');
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R') asleep = false;
    }
    if (asleep) return true;
    std::this_thread::yield();
  }
  return false;
}

asio::awaitable<void> answer_at_once(std::binary_semaphore& answered) {
  answered.release();
  co_return;
}

TEST(RuntimeSpawn, TaskThatEndsAtOnceWakesNoSecondWorker) {
  // One task at a time, each answering at once, as a page's commands come: each wakes the one worker
  // that runs it, and nothing else may be woken. A task's end that woke an idle worker as well would
  // show here as two waits per task instead of one.
  constexpr long kTasks = 200;
  std::binary_semaphore answered(0);
  Runtime rt(RuntimeOptions{.workers = 4, .blocking_threads = 1});
  EXPECT_EQ(block_on(rt, answer()), 42);
  long waits = 0;
  for (long i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(others_asleep_soon());
    const long before = waits_of_other_threads();
    spawn(rt, answer_at_once(answered));
    answered.acquire();
    ASSERT_TRUE(others_asleep_soon());
    waits += waits_of_other_threads() - before;
  }
  EXPECT_LT(waits, kTasks * 3 / 2) << "idle workers were woken besides the one running each task";
}

TEST(RuntimePost, PostedFunctionsRunOnWorkers) {
  constexpr int kPosts = 2000;
  std::atomic<int> runs = 0;
  std::atomic<int> off_worker = 0;
  std::latch done(kPosts);
  Runtime rt;
  for (int i = 0; i < kPosts; ++i) {
    post(rt, [&] {
      if (!current_thread_is_worker(rt)) ++off_worker;
      ++runs;
      done.count_down();
    });
  }
  done.wait();
  EXPECT_EQ(runs.load(), kPosts);
  EXPECT_EQ(off_worker.load(), 0);
}

TEST(RuntimePost, ThrowingFunctionIsReportedAndLaterOnesRun) {
  ReportedLines reported(1);
  std::latch ran(1);
  Runtime rt(RuntimeOptions{.workers = 2, .report_failure = reported.sink()});
  post(rt, [] { throw std::logic_error("listener broke"); });
  reported.arrived.wait();
  EXPECT_THAT(reported.taken(), UnorderedElementsAre("[glintmere] posted function failed: listener broke"));
  post(rt, [&] { ran.count_down(); });
  ran.wait();
}

TEST(RuntimeThreads, WorkerThreadsAreKnownAndOnlyTheirOwn) {
  Runtime rt(RuntimeOptions{.workers = 2});
  Runtime other(RuntimeOptions{.workers = 2});
  EXPECT_FALSE(current_thread_is_worker(rt));
  EXPECT_EQ(rt.worker_count(), 2u);

  struct Seen {
    bool own = false;
    bool other = true;
  };
  Seen seen = block_on(rt, [](const Runtime& mine, const Runtime& theirs) -> asio::awaitable<Seen> {
    co_return Seen{current_thread_is_worker(mine), current_thread_is_worker(theirs)};
  }(rt, other));
  EXPECT_TRUE(seen.own);
  EXPECT_FALSE(seen.other);
}

TEST(RuntimeThreads, DefaultPoolHasAtLeastTwoWorkers) {
  Runtime rt;
  EXPECT_GE(rt.worker_count(), 2u);
  EXPECT_GE(rt.worker_count(), static_cast<std::size_t>(std::thread::hardware_concurrency()));
}

TEST(FailureLine, DescribesTheFailureOnOneLine) {
  struct Case {
    std::string_view what_failed;
    std::exception_ptr failure;
    std::string_view line;
  };
  const Case cases[] = {
      {"task failed", std::make_exception_ptr(std::runtime_error("boom")), "[glintmere] task failed: boom"},
      {"task failed", std::make_exception_ptr(std::runtime_error("a\nb\r\nc")), "[glintmere] task failed: a b  c"},
      {"task failed", std::make_exception_ptr(std::runtime_error("")), "[glintmere] task failed: "},
      {"posted function failed", std::make_exception_ptr(42), "[glintmere] posted function failed: unknown exception"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_line(c.what_failed, c.failure), c.line);
}

TEST(FailureLine, StandardErrorWriterEndsTheLine) {
  ::testing::internal::CaptureStderr();
  write_line_to_stderr("[glintmere] task failed: boom");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[glintmere] task failed: boom\n");
}

}  // namespace
}  // namespace glintmere::runtime
