#pragma once
// Waiting for a task from a thread outside the runtime (a dialog waiter, the main thread at start-up).
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "shell/runtime/oneshot.hpp"
#include "shell/runtime/runtime.hpp"

namespace glintmere::runtime {

// Thrown by block_on when the runtime was destroyed before the task finished, so it never will.
class TaskAbandoned : public std::runtime_error {
 public:
  TaskAbandoned() : std::runtime_error("the runtime stopped before the task finished") {}
};

namespace detail {

template <class T>
struct TaskOutcome {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr failure;
};

// The outcome travels back through a one-shot channel rather than a std::future: the waiting thread
// moves the exception out under the channel's lock, so it alone releases it; and a task destroyed with
// the runtime drops its sender, which ends the wait instead of leaving it hanging.
template <class T>
asio::awaitable<void> run_and_send(asio::awaitable<T> task, Sender<TaskOutcome<T>> done) {
  TaskOutcome<T> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome.value.emplace(true);
    } else {
      outcome.value.emplace(co_await std::move(task));
    }
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  done.send(std::move(outcome));
}

}  // namespace detail

// Runs `task` on `runtime`'s worker pool and blocks the calling thread until it finishes, then gives
// its value back or rethrows what it threw. If the runtime is destroyed before the task ends, throws
// TaskAbandoned.
//
// Never call it from a runtime worker: the worker would sit blocked while the task may need that very
// worker to finish, so the call aborts the process with a message saying so. A task already on the
// runtime awaits the other task directly instead. Blocking-pool threads and all other threads may
// call it.
template <class T>
T block_on(Runtime& runtime, asio::awaitable<T> task) {
  if (detail::current_thread_is_any_worker()) {
    detail::abort_with(
        "block_on called from a runtime worker thread; it would block the worker the task may need. "
        "Await the task instead.");
  }
  auto [sender, receiver] = oneshot<detail::TaskOutcome<T>>();
  asio::co_spawn(runtime.worker_executor(), detail::run_and_send(std::move(task), std::move(sender)),
                 asio::detached);
  std::optional<detail::TaskOutcome<T>> outcome = receiver.blocking_recv();
  if (!outcome) throw TaskAbandoned();
  if (outcome->failure) std::rethrow_exception(std::exchange(outcome->failure, nullptr));
  if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

}  // namespace glintmere::runtime
