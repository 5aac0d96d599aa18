#include "shell/runtime/spawn.hpp"

#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/defer.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>

#include "shell/runtime/failure_line.hpp"

namespace glintmere::runtime {

namespace {

asio::awaitable<void> run_reporting(Runtime& runtime, asio::awaitable<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    runtime.report_failure(failure_line("task failed", std::current_exception()));
  }
  // The end of a task is one more turn of the worker that ran it, not a wake-up of another one.
  // co_spawn posts the completion of a coroutine that never suspended (and a task that answers at
  // once, as most commands do, never suspends), and a post wakes an idle worker, whatever executor
  // the completion is bound to: every such task cost a second worker's wake-up and context switch,
  // competing for a processor with the thread the task had just answered. Deferring puts the rest of
  // the task on this worker's own queue; once resumed from it, co_spawn finishes in place.
  co_await asio::defer(asio::use_awaitable);
}

}  // namespace

void spawn(Runtime& runtime, asio::awaitable<void> task) {
  asio::co_spawn(runtime.worker_executor(), run_reporting(runtime, std::move(task)), asio::detached);
}

}  // namespace glintmere::runtime
