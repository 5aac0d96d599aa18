// The one-shot channel: one value at most, from any thread, to a task or a waiting thread.
#include <atomic>
#include <barrier>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/runtime/block_on.hpp"
#include "shell/runtime/oneshot.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/runtime/spawn.hpp"

namespace glintmere::runtime {
namespace {

// What happens to the sender, in order, and what the receiver then gets.
enum class Step { SendOne, SendTwo, Drop, MoveAssignFresh };

struct SendCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<bool> send_results;  // one per SendOne / SendTwo step
  std::optional<int> received;
};

TEST(Oneshot, SendsAtMostOnce) {
  const SendCase cases[] = {
      {"one send", {Step::SendOne}, {true}, 1},
      {"second send is ignored", {Step::SendOne, Step::SendTwo}, {true, false}, 1},
      {"send then drop keeps the value", {Step::SendOne, Step::Drop}, {true}, 1},
      {"drop without sending", {Step::Drop}, {}, std::nullopt},
      {"assigning over an unsent sender closes its channel", {Step::MoveAssignFresh}, {}, std::nullopt},
      {"assigning over a sent sender keeps the value", {Step::SendTwo, Step::MoveAssignFresh}, {true}, 2},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto [sender, receiver] = oneshot<int>();
    auto held = std::make_optional(std::move(sender));
    std::vector<bool> results;
    for (Step step : c.steps) {
      switch (step) {
        case Step::SendOne: results.push_back(held->send(1)); break;
        case Step::SendTwo: results.push_back(held->send(2)); break;
        case Step::Drop: held.reset(); break;
        case Step::MoveAssignFresh: *held = std::move(oneshot<int>().sender); break;
      }
    }
    EXPECT_EQ(results, c.send_results);
    EXPECT_EQ(receiver.blocking_recv(), c.received);
    EXPECT_EQ(receiver.blocking_recv(), std::nullopt) << "the value is taken once";
  }
}

TEST(Oneshot, HandlesWithoutAChannel) {
  Sender<int> sender;
  EXPECT_FALSE(sender.send(1));
  Receiver<int> receiver;
  EXPECT_EQ(receiver.blocking_recv(), std::nullopt);

  auto [moved_from, rx] = oneshot<int>();
  Sender<int> moved_to = std::move(moved_from);
  EXPECT_FALSE(moved_from.send(1));  // NOLINT(bugprone-use-after-move): a moved-from sender owns nothing
  EXPECT_TRUE(moved_to.send(2));
  EXPECT_EQ(rx.blocking_recv(), 2);
}

TEST(Oneshot, ReceiverGoneDoesNotFailTheFirstSend) {
  auto [sender, receiver] = oneshot<std::string>();
  { Receiver<std::string> dropped = std::move(receiver); }
  EXPECT_TRUE(sender.send("nobody listens"));
  EXPECT_FALSE(sender.send("again"));
}

// Many threads send on the same sender at once; exactly one wins and its value is the one received.
// The same threads race again on a fresh channel each round.
TEST(Oneshot, ConcurrentSendersExactlyOneWins) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  Sender<int> sender;
  std::vector<int> won(kThreads, 0);
  std::barrier round_start(kThreads + 1);
  std::barrier round_end(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        round_start.arrive_and_wait();
        won[static_cast<std::size_t>(t)] = sender.send(t) ? 1 : 0;
        round_end.arrive_and_wait();
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    auto channel = oneshot<int>();
    sender = std::move(channel.sender);
    round_start.arrive_and_wait();
    round_end.arrive_and_wait();
    int winners = 0;
    int winner = -1;
    for (int t = 0; t < kThreads; ++t) {
      if (won[static_cast<std::size_t>(t)] != 0) {
        ++winners;
        winner = t;
      }
    }
    EXPECT_EQ(winners, 1) << "round " << round;
    EXPECT_EQ(channel.receiver.blocking_recv(), winner) << "round " << round;
  }
  for (auto& thread : threads) thread.join();
}

// A completion callback that may be called several times, from several threads, keeps the sender
// in a mutex-guarded slot; only the first call sends.
TEST(Oneshot, SenderInAGuardedSlotOfACallback) {
  struct Slot {
    std::mutex mutex;
    std::optional<Sender<int>> sender;
  };
  auto [sender, receiver] = oneshot<int>();
  auto slot = std::make_shared<Slot>();
  slot->sender = std::move(sender);
  std::atomic<int> sent = 0;
  std::function<void(int)> on_done = [slot, &sent](int answer) {
    std::lock_guard lock(slot->mutex);
    if (!slot->sender) return;
    if (slot->sender->send(answer)) ++sent;
    slot->sender.reset();
  };

  constexpr int kCalls = 6;
  std::barrier start(kCalls);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCalls; ++i) {
    callers.emplace_back([&start, on_done, i] {
      start.arrive_and_wait();
      on_done(100 + i);
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(sent.load(), 1);
  std::optional<int> got = receiver.blocking_recv();
  ASSERT_TRUE(got.has_value());
  EXPECT_GE(*got, 100);
  EXPECT_LT(*got, 100 + kCalls);
}

TEST(Oneshot, PlainThreadWaitsForATask) {
  Runtime rt;
  auto [sender, receiver] = oneshot<std::string>();
  std::optional<std::string> got;
  std::thread waiter([&got, rx = std::move(receiver)]() mutable { got = rx.blocking_recv(); });
  spawn(rt, [](Sender<std::string> tx) -> asio::awaitable<void> {
    tx.send("from a task");
    co_return;
  }(std::move(sender)));
  waiter.join();
  EXPECT_EQ(got, "from a task");
}

TEST(Oneshot, PlainThreadSeesADroppedSender) {
  auto [sender, receiver] = oneshot<int>();
  std::latch waiting(1);
  std::optional<int> got = 5;
  std::thread waiter([&, rx = std::move(receiver)]() mutable {
    waiting.count_down();
    got = rx.blocking_recv();
  });
  waiting.wait();
  { Sender<int> dropped = std::move(sender); }
  waiter.join();
  EXPECT_EQ(got, std::nullopt);
}

// With one worker, a task that hands the sender to other work and then awaits the receiver is
// certainly suspended before that work runs: the worker only becomes free when the task suspends.
// So these tests go through the suspended path, woken from a task, from a plain thread, and by a
// dropped sender.
enum class Wake { SendFromTask, SendFromThread, DropInTask };

asio::awaitable<std::optional<int>> await_while_other_work_wakes(Runtime& rt, Wake wake, std::thread& sending_thread) {
  auto [sender, receiver] = oneshot<int>();
  switch (wake) {
    case Wake::SendFromTask:
      spawn(rt, [](Sender<int> tx) -> asio::awaitable<void> {
        tx.send(11);
        co_return;
      }(std::move(sender)));
      break;
    case Wake::SendFromThread: {
      auto shared = std::make_shared<Sender<int>>(std::move(sender));
      post(rt, [shared, &sending_thread] { sending_thread = std::thread([shared] { shared->send(12); }); });
      break;
    }
    case Wake::DropInTask:
      spawn(rt, [](Sender<int> tx) -> asio::awaitable<void> {
        Sender<int> gone = std::move(tx);
        co_return;
      }(std::move(sender)));
      break;
  }
  std::optional<int> got = co_await receiver.recv();
  if (!current_thread_is_worker(rt)) throw std::runtime_error("resumed off the worker pool");
  co_return got;
}

TEST(Oneshot, SuspendedTaskIsWoken) {
  struct Case {
    const char* name;
    Wake wake;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"send from another task", Wake::SendFromTask, 11},
      {"send from a plain thread", Wake::SendFromThread, 12},
      {"sender dropped in another task", Wake::DropInTask, std::nullopt},
  };
  Runtime rt(RuntimeOptions{.workers = 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread sending_thread;
    EXPECT_EQ(block_on(rt, await_while_other_work_wakes(rt, c.wake, sending_thread)), c.expected);
    if (sending_thread.joinable()) sending_thread.join();
  }
}

asio::awaitable<std::pair<std::optional<int>, std::optional<int>>> receive_twice(Receiver<int> receiver) {
  auto first = co_await receiver.recv();
  auto second = co_await receiver.recv();
  co_return std::pair{first, second};
}

TEST(Oneshot, AlreadySentValueIsReceivedOnceByATask) {
  Runtime rt;
  auto [sender, receiver] = oneshot<int>();
  EXPECT_TRUE(sender.send(3));
  auto [first, second] = block_on(rt, receive_twice(std::move(receiver)));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, std::nullopt);
}

TEST(Oneshot, MoveOnlyValue) {
  Runtime rt;
  auto [sender, receiver] = oneshot<std::unique_ptr<std::string>>();
  std::thread([tx = std::move(sender)] { tx.send(std::make_unique<std::string>("owned")); }).join();
  auto got = block_on(rt, [](Receiver<std::unique_ptr<std::string>> rx)
                              -> asio::awaitable<std::optional<std::unique_ptr<std::string>>> {
    co_return co_await rx.recv();
  }(std::move(receiver)));
  ASSERT_TRUE(got.has_value());
  ASSERT_NE(*got, nullptr);
  EXPECT_EQ(**got, "owned");
}

void receive_blocking_on_a_worker() {
  Runtime rt(RuntimeOptions{.workers = 2});
  auto [sender, receiver] = oneshot<int>();
  block_on(rt, [](Receiver<int> rx) -> asio::awaitable<void> {
    (void)rx.blocking_recv();
    co_return;
  }(std::move(receiver)));
}

TEST(OneshotDeathTest, BlockingReceiveOnAWorkerAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(receive_blocking_on_a_worker(), "blocking_recv called from a runtime worker thread");
}

}  // namespace
}  // namespace glintmere::runtime
