#include "shell/runtime/runtime.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include <asio/post.hpp>

#include "shell/runtime/failure_line.hpp"

namespace glintmere::runtime {

namespace {

// The runtime whose worker pool the current thread belongs to, if any.
thread_local const Runtime* tls_worker_of = nullptr;

std::size_t hardware_threads() {
  return static_cast<std::size_t>(std::thread::hardware_concurrency());
}

std::size_t worker_threads_for(const RuntimeOptions& options) {
  return options.workers != 0 ? options.workers : std::max<std::size_t>(2, hardware_threads());
}

std::size_t blocking_threads_for(const RuntimeOptions& options) {
  return options.blocking_threads != 0 ? options.blocking_threads
                                       : std::max<std::size_t>(4, hardware_threads());
}

}  // namespace

Runtime::Runtime() : Runtime(RuntimeOptions{}) {}

Runtime::Runtime(RuntimeOptions options)
    : workers_(static_cast<int>(worker_threads_for(options))),
      keep_running_(asio::make_work_guard(workers_)),
      blocking_(blocking_threads_for(options)),
      report_failure_(options.report_failure ? std::move(options.report_failure)
                                             : FailureSink(write_line_to_stderr)) {
  const std::size_t count = worker_threads_for(options);
  worker_threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    worker_threads_.emplace_back([this] {
      tls_worker_of = this;
      // Every task and posted function catches its own exceptions; this loop is only the last
      // guard that keeps a worker alive if something else throws out of a handler.
      for (;;) {
        try {
          workers_.run();
          return;
        } catch (...) {
          report_failure(failure_line("worker handler failed", std::current_exception()));
        }
      }
    });
  }
}

Runtime::~Runtime() {
  if (current_thread_is_worker(*this) || blocking_.get_executor().running_in_this_thread())
    detail::abort_with("a runtime was destroyed from one of its own threads, which it would have to join");
  keep_running_.reset();
  workers_.stop();
  for (std::thread& t : worker_threads_) t.join();
  // Jobs running on the blocking pool finish; their results are posted to the stopped worker
  // context and dropped with it. Jobs not yet started are dropped here.
  blocking_.stop();
  blocking_.join();
}

asio::any_io_executor Runtime::worker_executor() const { return workers_.get_executor(); }

asio::any_io_executor Runtime::blocking_executor() const { return blocking_.get_executor(); }

void Runtime::report_failure(std::string_view line) const noexcept {
  try {
    report_failure_(line);
  } catch (...) {
  }
}

bool current_thread_is_worker(const Runtime& runtime) { return tls_worker_of == &runtime; }

void post(Runtime& runtime, std::function<void()> fn) {
  asio::post(runtime.worker_executor(), [&runtime, fn = std::move(fn)] {
    try {
      fn();
    } catch (...) {
      runtime.report_failure(failure_line("posted function failed", std::current_exception()));
    }
  });
}

namespace detail {

bool current_thread_is_any_worker() { return tls_worker_of != nullptr; }

void abort_with(std::string_view message) noexcept {
  write_line_to_stderr(std::string("[glintmere] ") + std::string(message));
  std::abort();
}

}  // namespace detail

}  // namespace glintmere::runtime
