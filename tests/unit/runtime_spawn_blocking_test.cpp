// Blocking calls go to the blocking pool and hand their value back to the task on a worker.
#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "shell/runtime/block_on.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/runtime/spawn.hpp"
#include "shell/runtime/spawn_blocking.hpp"

namespace glintmere::runtime {
namespace {

struct Where {
  bool call_on_worker = true;
  bool resumed_on_worker = false;
  std::string value;
};

asio::awaitable<Where> read_somewhere(Runtime& rt) {
  Where where;
  where.value = co_await spawn_blocking(rt, [&rt, &where] {
    where.call_on_worker = current_thread_is_worker(rt);
    return std::string("file contents");
  });
  where.resumed_on_worker = current_thread_is_worker(rt);
  co_return where;
}

TEST(SpawnBlocking, CallRunsOffTheWorkersAndTaskResumesOnOne) {
  Runtime rt;
  Where where = block_on(rt, read_somewhere(rt));
  EXPECT_EQ(where.value, "file contents");
  EXPECT_FALSE(where.call_on_worker);
  EXPECT_TRUE(where.resumed_on_worker);
}

asio::awaitable<int> add_on_blocking_pool(Runtime& rt, int a, int b) {
  co_await spawn_blocking(rt, [] {});  // a void call in between
  co_return co_await spawn_blocking(rt, [a, b] { return a + b; });
}

TEST(SpawnBlocking, VoidAndValueCalls) {
  Runtime rt;
  EXPECT_EQ(block_on(rt, add_on_blocking_pool(rt, 40, 2)), 42);
}

std::unique_ptr<int> doubled(std::unique_ptr<int> owned, int times) {
  *owned *= times;
  return owned;
}

asio::awaitable<std::unique_ptr<int>> move_only_argument_and_result(Runtime& rt) {
  auto owned = std::make_unique<int>(7);
  co_return co_await spawn_blocking(rt, doubled, std::move(owned), 2);
}

TEST(SpawnBlocking, MoveOnlyArgumentAndResult) {
  Runtime rt;
  std::unique_ptr<int> result = block_on(rt, move_only_argument_and_result(rt));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(*result, 14);
}

asio::awaitable<std::string> named_lambda_with_state(Runtime& rt) {
  std::string name = "state";
  auto read = [name, owned = std::make_unique<int>(3)] { return name + std::to_string(*owned); };
  co_return co_await spawn_blocking(rt, std::move(read));
}

TEST(SpawnBlocking, NamedLambdaKeepsItsCapturedState) {
  Runtime rt;
  EXPECT_EQ(block_on(rt, named_lambda_with_state(rt)), "state3");
}

asio::awaitable<std::string> catch_failure(Runtime& rt, bool void_call) {
  try {
    if (void_call) {
      co_await spawn_blocking(rt, [] { throw std::runtime_error("void call failed"); });
    } else {
      co_await spawn_blocking(rt, []() -> int { throw std::runtime_error("value call failed"); });
    }
  } catch (const std::runtime_error& e) {
    co_return std::string(e.what()) + (current_thread_is_worker(rt) ? " (on worker)" : " (elsewhere)");
  }
  co_return "no exception";
}

TEST(SpawnBlocking, ExceptionFromCallIsRethrownInTheTask) {
  Runtime rt;
  EXPECT_EQ(block_on(rt, catch_failure(rt, false)), "value call failed (on worker)");
  EXPECT_EQ(block_on(rt, catch_failure(rt, true)), "void call failed (on worker)");
}

asio::awaitable<void> wait_on_blocking_pool(Runtime& rt, std::latch& calls_started, std::latch& gate, int index,
                                            std::atomic<int>& sum, std::latch& tasks_done) {
  int got = co_await spawn_blocking(rt, [&calls_started, &gate, index] {
    calls_started.count_down();
    gate.wait();
    return index;
  });
  sum += got;
  tasks_done.count_down();
}

asio::awaitable<void> open(std::latch& gate) {
  gate.count_down();
  co_return;
}

// Twice as many tasks as workers each start a call that blocks until a gate opens, and only a new
// task can open it. Every call starts, and the gate opens, only if a task awaiting a call does not
// hold its worker: were the calls run on the workers, at most `workers` of them could start and the
// test would never finish.
TEST(SpawnBlocking, BlockedCallsLeaveTheWorkersFree) {
  constexpr std::size_t kWorkers = 2;
  constexpr int kTasks = 2 * static_cast<int>(kWorkers);
  std::latch calls_started(kTasks);
  std::latch gate(1);
  std::latch tasks_done(kTasks);
  std::atomic<int> sum = 0;
  Runtime rt(RuntimeOptions{.workers = kWorkers, .blocking_threads = kTasks});
  for (int i = 0; i < kTasks; ++i) spawn(rt, wait_on_blocking_pool(rt, calls_started, gate, i, sum, tasks_done));
  calls_started.wait();
  spawn(rt, open(gate));
  tasks_done.wait();
  EXPECT_EQ(sum.load(), kTasks * (kTasks - 1) / 2);
}

TEST(SpawnBlocking, BlockingCallMayBlockOnTheRuntime) {
  // A blocking-pool thread is not a worker, so waiting there for a task is allowed.
  Runtime rt;
  auto outer = [](Runtime& r) -> asio::awaitable<int> {
    co_return co_await spawn_blocking(r, [&r] {
      return block_on(r, [](int x) -> asio::awaitable<int> { co_return x * 2; }(21));
    });
  };
  EXPECT_EQ(block_on(rt, outer(rt)), 42);
}

}  // namespace
}  // namespace glintmere::runtime
