// Destroying the runtime while work is pending: suspended tasks are destroyed (their locals'
// destructors run), nothing resumes afterwards, and senders that outlive the runtime stay harmless.
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "shell/runtime/oneshot.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/runtime/sleep.hpp"
#include "shell/runtime/spawn.hpp"
#include "shell/runtime/spawn_blocking.hpp"

namespace glintmere::runtime {
namespace {

using namespace std::chrono_literals;

struct Tally {
  std::atomic<int> destroyed = 0;
  std::atomic<int> resumed = 0;
};

// Handed to a task as a parameter, which its frame owns from the call on, started or not: the
// guard's destructor shows the frame was destroyed.
struct FrameGuard {
  Tally& tally;
  ~FrameGuard() { ++tally.destroyed; }
};
using Guard = std::shared_ptr<FrameGuard>;
Guard guard_for(Tally& tally) { return std::make_shared<FrameGuard>(tally); }

asio::awaitable<void> sleep_long([[maybe_unused]] Guard guard, Tally& tally, std::latch& started) {
  started.count_down();
  co_await sleep_for(24h);
  ++tally.resumed;
}

TEST(RuntimeShutdown, PendingSleepsAreDestroyedWithTheRuntime) {
  constexpr int kTasks = 50;
  Tally tally;
  std::latch started(kTasks);
  {
    Runtime rt(RuntimeOptions{.workers = 2});
    for (int i = 0; i < kTasks; ++i) spawn(rt, sleep_long(guard_for(tally), tally, started));
    started.wait();
  }
  EXPECT_EQ(tally.destroyed.load(), kTasks);
  EXPECT_EQ(tally.resumed.load(), 0);
}

TEST(RuntimeShutdown, QueuedTasksAndPostsAreDroppedOrFinishCleanly) {
  Tally tally;
  std::atomic<int> posts_ran = 0;
  // Declared before the runtime, which may still run work that uses them while it is destroyed.
  std::latch hold(1);
  std::latch holding(1);
  std::latch may_start(10);
  {
    Runtime rt(RuntimeOptions{.workers = 1});
    // The single worker is held while the work below is queued behind it.
    post(rt, [&] {
      holding.count_down();
      hold.wait();
    });
    holding.wait();
    for (int i = 0; i < 10; ++i) {
      spawn(rt, sleep_long(guard_for(tally), tally, may_start));
      post(rt, [guard = guard_for(tally), &posts_ran] { ++posts_ran; });
    }
    hold.count_down();
    // Destruction races the worker's return from the held function: the queued work may or may not
    // start, and either way it must be dropped or finish cleanly.
  }
  EXPECT_EQ(tally.destroyed.load(), 20);
  EXPECT_EQ(tally.resumed.load(), 0);
  EXPECT_LE(posts_ran.load(), 10);
}

asio::awaitable<void> await_receiver([[maybe_unused]] Guard guard, Receiver<int> receiver, Tally& tally,
                                      std::latch& waiting) {
  waiting.count_down();
  (void)co_await receiver.recv();
  ++tally.resumed;
}

TEST(RuntimeShutdown, SenderOutlivingTheRuntimeIsHarmless) {
  Tally tally;
  auto [send_later, receiver_a] = oneshot<int>();
  auto [drop_later, receiver_b] = oneshot<int>();
  std::latch waiting(2);
  {
    Runtime rt(RuntimeOptions{.workers = 2});
    spawn(rt, await_receiver(guard_for(tally), std::move(receiver_a), tally, waiting));
    spawn(rt, await_receiver(guard_for(tally), std::move(receiver_b), tally, waiting));
    waiting.wait();
  }
  EXPECT_EQ(tally.destroyed.load(), 2);
  EXPECT_TRUE(send_later.send(1));  // first send still counts; nobody is there to take it
  { Sender<int> gone = std::move(drop_later); }
  EXPECT_EQ(tally.resumed.load(), 0);
}

asio::awaitable<void> await_blocking([[maybe_unused]] Guard guard, Runtime& rt, Tally& tally, std::latch& call_started,
                                      std::latch& gate) {
  co_await spawn_blocking(rt, [&call_started, &gate] {
    call_started.count_down();
    gate.wait();
  });
  ++tally.resumed;
}

asio::awaitable<void> await_queued_blocking([[maybe_unused]] Guard guard, Runtime& rt, Tally& tally,
                                             std::atomic<int>& calls_ran) {
  co_await spawn_blocking(rt, [&calls_ran] { ++calls_ran; });
  ++tally.resumed;
}

TEST(RuntimeShutdown, RunningBlockingCallIsWaitedForAndItsTaskDropped) {
  Tally tally;
  std::atomic<int> queued_calls_ran = 0;
  std::latch call_started(1);
  std::latch gate(1);
  std::thread opener;
  {
    Runtime rt(RuntimeOptions{.workers = 2, .blocking_threads = 1});
    spawn(rt, await_blocking(guard_for(tally), rt, tally, call_started, gate));
    call_started.wait();
    // Queued behind the running call on the single blocking thread.
    spawn(rt, await_queued_blocking(guard_for(tally), rt, tally, queued_calls_ran));
    // The running call must end for the destructor to finish; open the gate from elsewhere while
    // the destructor is (or soon will be) waiting for it.
    opener = std::thread([&gate] { gate.count_down(); });
  }
  opener.join();
  EXPECT_EQ(tally.destroyed.load(), 2);
  EXPECT_LE(queued_calls_ran.load(), 1);
}

}  // namespace
}  // namespace glintmere::runtime
