// Waiting for a task from threads outside the runtime, and the refusal to do so on a worker.
#include <chrono>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/runtime/block_on.hpp"
#include "shell/runtime/oneshot.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/runtime/sleep.hpp"
#include "shell/runtime/spawn_blocking.hpp"

namespace glintmere::runtime {
namespace {

using namespace std::chrono_literals;

// Each character is shifted by 'A' - 'a'. Every input here is lower case, so "main" becomes
// "MAIN".
std::string upper_case(std::string text) {
  for (char& c : text) c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The task suspends twice, on a sleep and on the blocking pool. It then appends " (off worker)"
// unless it resumed on a worker, so the expected texts show where it resumed.
asio::awaitable<std::string> greet(Runtime& rt, std::string name) {
  co_await sleep_for(1ms);
  std::string upper = co_await spawn_blocking(rt, upper_case, name);
  co_return "hello " + upper + (current_thread_is_worker(rt) ? "" : " (off worker)");
}

TEST(BlockOn, ReturnsTheTaskValueToTheMainThread) {
  Runtime rt;
  EXPECT_EQ(block_on(rt, greet(rt, "main")), "hello MAIN");
}

TEST(BlockOn, ManyOutsideThreadsAtOnce) {
  // Eight outside threads share two workers. Waiting threads do not occupy workers.
  Runtime rt(RuntimeOptions{.workers = 2});
  constexpr int kThreads = 8;
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&rt, &results, i] {
      // Thread i sends the letter 'a' + i and expects 'A' + i. For example, i = 2 sends "c" and
      // gets "hello C".
      results[static_cast<std::size_t>(i)] = block_on(rt, greet(rt, std::string(1, static_cast<char>('a' + i))));
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(results[static_cast<std::size_t>(i)], std::string("hello ") + static_cast<char>('A' + i));
}

asio::awaitable<void> fail_after_sleep() {
  co_await sleep_for(0ms);
  // The throw comes after a suspension, so the exception arises on a worker and must travel back
  // to the waiting thread.
  throw std::runtime_error("task failed on purpose");
}

TEST(BlockOn, RethrowsWhatTheTaskThrew) {
  Runtime rt;
  try {
    block_on(rt, fail_after_sleep());
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task failed on purpose");
  }
}

TEST(BlockOn, VoidTaskRunsOnAWorker) {
  Runtime rt;
  bool on_worker = false;
  // The flag is passed by reference and written on the worker before block_on returns.
  block_on(rt, [](const Runtime& r, bool& seen) -> asio::awaitable<void> {
    seen = current_thread_is_worker(r);
    co_return;
  }(rt, on_worker));
  EXPECT_TRUE(on_worker);
}

struct NoDefault {
  explicit NoDefault(int v) : value(v) {}
  int value;
};

TEST(BlockOn, ResultNeedsNoDefaultConstructor) {
  Runtime rt;
  // block_on must not default-construct a slot for the result, since NoDefault has no default
  // constructor.
  NoDefault got = block_on(rt, [](int v) -> asio::awaitable<NoDefault> { co_return NoDefault(v); }(5));
  EXPECT_EQ(got.value, 5);
}

// The latch tells the test that the task is running. recv never completes, because the sender
// stays alive.
asio::awaitable<int> wait_forever(Receiver<int> never, std::latch& started) {
  started.count_down();
  std::optional<int> got = co_await never.recv();
  co_return got.value_or(-1);
}

// The runtime goes away while an outside thread waits for one of its tasks: the wait ends with
// TaskAbandoned instead of hanging.
TEST(BlockOn, RuntimeDestroyedWhileWaitingThrowsTaskAbandoned) {
  // The sender is held for the whole test, so the channel never closes. Only the runtime's
  // destruction can end the wait.
  auto [held_sender, receiver] = oneshot<int>();
  std::latch started(1);
  bool abandoned = false;
  std::thread waiter;
  {
    Runtime rt(RuntimeOptions{.workers = 2});
    waiter = std::thread([&rt, &started, &abandoned, rx = std::move(receiver)]() mutable {
      try {
        block_on(rt, wait_forever(std::move(rx), started));
      } catch (const TaskAbandoned&) {
        abandoned = true;
      }
    });
    // Once the task is known to be running, the runtime leaves scope and is destroyed.
    started.wait();
  }
  waiter.join();
  EXPECT_TRUE(abandoned);
  EXPECT_TRUE(held_sender.send(1));  // the channel outlived the runtime; sending is still harmless
}

TEST(BlockOnDeathTest, CallFromAWorkerAborts) {
  // The threadsafe style runs the death test in a fresh process, which is needed because Runtime
  // starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Runtime rt(RuntimeOptions{.workers = 2});
        block_on(rt, [](Runtime& r) -> asio::awaitable<void> {
          // This inner block_on runs on a worker, so it aborts with the expected message.
          block_on(r, []() -> asio::awaitable<void> { co_return; }());
          co_return;
        }(rt));
      },
      "block_on called from a runtime worker thread");
}

}  // namespace
}  // namespace glintmere::runtime
