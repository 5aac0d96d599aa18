#pragma once
// Starting a task on the worker pool without keeping a handle to it.
#include <asio/awaitable.hpp>

#include "shell/runtime/runtime.hpp"

namespace glintmere::runtime {

// Runs `task` on `runtime`'s worker pool; nothing waits for it. An exception escaping the task is
// reported as one line ("[glintmere] task failed: ...") and the runtime carries on. A task still
// suspended when the runtime is destroyed is destroyed with it and never resumes.
//
// Give a task its state as parameters of the coroutine function, which the task's frame owns. The
// captures of a lambda coroutine live in the closure, and the closure of
// `spawn(rt, [x]() -> asio::awaitable<void> { ... }())` dies at the end of that statement, long
// before the task finishes.
void spawn(Runtime& runtime, asio::awaitable<void> task);

}  // namespace glintmere::runtime
