#pragma once
// Waiting for a task from a thread outside the runtime (a dialog waiter, the main thread at start-up).
#include <future>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "shell/runtime/runtime.hpp"

namespace glintmere::runtime {

// Runs `task` on `runtime`'s worker pool and blocks the calling thread until it finishes, then gives
// its value back or rethrows what it threw.
//
// Never call it from a runtime worker: the worker would sit blocked while the task may need that very
// worker to finish, so the call aborts the process with a message saying so. A task already on the
// runtime awaits the other task directly instead. If the runtime is destroyed before the task ends,
// the wait ends with std::future_error (broken promise).
template <class T>
T block_on(Runtime& runtime, asio::awaitable<T> task) {
  if (detail::current_thread_is_any_worker()) {
    detail::abort_with(
        "block_on called from a runtime worker thread; it would block the worker the task may need. "
        "Await the task instead.");
  }
  std::future<T> done = asio::co_spawn(runtime.worker_executor(), std::move(task), asio::use_future);
  return done.get();
}

}  // namespace glintmere::runtime
