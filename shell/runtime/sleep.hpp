#pragma once
// Suspending a task for a while without holding its worker.
#include <chrono>

#include <asio/awaitable.hpp>

namespace glintmere::runtime {

// Resumes the awaiting task after `duration` on the steady clock (CLOCK_MONOTONIC, so time spent
// suspended does not count and wall-clock changes do not matter), using the timer of the executor
// the task runs on. Zero or negative durations still go through the timer and resume promptly.
// Must be awaited from a task on a runtime.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace glintmere::runtime
