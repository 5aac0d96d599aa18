#pragma once
// The async runtime: a worker pool that runs tasks (coroutines and posted functions) and a separate
// blocking pool for system calls that may block, so a task never holds a worker while it waits.
// Created once at start-up and kept for the whole program.
#include <cstddef>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

namespace glintmere::runtime {

// Where one line about a failed task or posted function goes. Called on a worker thread; must not
// throw (whatever it throws is dropped).
using FailureSink = std::function<void(std::string_view line)>;

struct RuntimeOptions {
  std::size_t workers = 0;           // 0: max(2, hardware threads)
  std::size_t blocking_threads = 0;  // 0: max(4, hardware threads)
  FailureSink report_failure = {};   // empty: standard error
};

// Thread affinity: construct and destroy from one thread that is not one of its own workers or
// blocking threads. Everything else (the free functions below and in the sibling headers) may be
// called from any thread unless the function says otherwise.
//
// The destructor stops both pools and joins their threads. Work still queued then is dropped without
// running: a suspended task's coroutine frames are destroyed (their locals' destructors run), a
// posted function is destroyed uncalled. A blocking call already running is waited for.
class Runtime {
 public:
  Runtime();
  explicit Runtime(RuntimeOptions options);
  ~Runtime();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor worker_executor() const;
  asio::any_io_executor blocking_executor() const;
  std::size_t worker_count() const { return worker_threads_.size(); }

  // Writes `line` to the configured sink, swallowing anything the sink throws.
  void report_failure(std::string_view line) const noexcept;

 private:
  // Declaration order is destruction order in reverse: the blocking pool goes first, while the
  // worker context still exists, because dropping a queued blocking job destroys the coroutine that
  // awaits it, and that coroutine's frames belong to the worker context.
  mutable asio::io_context workers_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
  std::vector<std::thread> worker_threads_;
  mutable asio::thread_pool blocking_;
  FailureSink report_failure_;
};

// True on the threads that run `runtime`'s worker pool, false everywhere else (including its
// blocking pool).
bool current_thread_is_worker(const Runtime& runtime);

// Queues `fn` on the worker pool. An exception escaping it is reported as one line and the worker
// carries on.
void post(Runtime& runtime, std::function<void()> fn);

namespace detail {

// True on a worker thread of any runtime: the synchronous waits use it to refuse to block a worker.
bool current_thread_is_any_worker();

// Reports a failure on the standard error as one line, then aborts. For misuse that would otherwise
// deadlock.
[[noreturn]] void abort_with(std::string_view message) noexcept;

}  // namespace detail

}  // namespace glintmere::runtime
