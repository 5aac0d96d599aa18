// The queue that carries work to the thread running the default main context: every closure runs once,
// in order, woken from any thread, and the context is left idle once the queue is empty.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/main_queue.hpp"

namespace {

using glintmere::shell::gtk::queue_on_main;

// Runs the default context, blocking in its poll when nothing is ready, until `done` or a deadline, and
// says whether `done` came first: a lost wake-up shows as the deadline passing (whose own source wakes
// the context), not as a test that hangs.
bool iterate_until(const std::function<bool()>& done, gint64 seconds = 30) {
  const gint64 deadline = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
  std::atomic<bool> late{false};
  const guint guard = g_timeout_add_seconds(
      static_cast<guint>(seconds), [](gpointer flag) {
        static_cast<std::atomic<bool>*>(flag)->store(true);
        return G_SOURCE_REMOVE;
      },
      &late);
  while (!done() && !late.load() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  if (late.load()) return false;
  g_source_remove(guard);
  return done();
}

TEST(MainQueue, ClosuresFromManyThreadsRunOnceEachInTheirOrderAndWakeASleepingContext) {
  constexpr int kThreads = 4;
  constexpr int kEach = 20000;
  std::vector<std::vector<int>> seen(kThreads);  // touched only on this (the context's) thread
  std::atomic<int> ran{0};
  const std::thread::id context_thread = std::this_thread::get_id();
  std::atomic<int> elsewhere{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        queue_on_main([&, t, i] {
          if (std::this_thread::get_id() != context_thread) elsewhere.fetch_add(1);
          seen[t].push_back(i);
          ran.fetch_add(1);
        });
        // Now and then let the context drain the queue and go to sleep, so that pushes find it
        // both busy and asleep.
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  }
  const bool all = iterate_until([&] { return ran.load() == kThreads * kEach; });
  for (auto& p : producers) p.join();
  ASSERT_TRUE(all) << "ran " << ran.load() << " of " << kThreads * kEach;
  EXPECT_EQ(elsewhere.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach)) << "thread " << t;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
  // Drained, the queue leaves nothing ready: the context would sleep, not spin.
  EXPECT_FALSE(g_main_context_pending(nullptr));
}

TEST(MainQueue, WorkQueuedByAClosureRunsInALaterIterationAndANestedLoopGoesOn) {
  std::vector<char> order;
  bool nested_done = false;
  queue_on_main([&] {
    order.push_back('a');
    // Queued while the queue runs: not in this dispatch, but the context has it ready.
    queue_on_main([&] { order.push_back('c'); });
    // A closure that runs a loop of its own (as a modal dialog does) lets the queue run inside it.
    const bool inner = iterate_until([&] { return order.size() >= 2; }, 10);
    order.push_back(inner ? 'n' : 'x');
    nested_done = true;
  });
  queue_on_main([&] { order.push_back('b'); });
  ASSERT_TRUE(iterate_until([&] { return nested_done && order.size() >= 4; }));
  // 'b' ran inside the nested loop, then 'c', queued by 'a', after it; both before 'a' went on.
  EXPECT_EQ(std::string(order.begin(), order.end()), "abcn");
  EXPECT_FALSE(g_main_context_pending(nullptr));
}

}  // namespace
