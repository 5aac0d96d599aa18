#pragma once
// Running a call that may block (a file read, a wait on the system) on the blocking pool while the
// awaiting task gives its worker back.
#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include "shell/runtime/runtime.hpp"

namespace glintmere::runtime {

namespace detail {

template <class F>
using BlockingResult = std::invoke_result_t<F&>;

// The completion carries the result in an optional only so that a failure needs no value of the
// result type; a result is present whenever the failure is empty.
template <class F>
using BlockingSignature =
    std::conditional_t<std::is_void_v<BlockingResult<F>>, void(std::exception_ptr),
                       void(std::exception_ptr, std::optional<BlockingResult<F>>)>;

template <class F, class Handler>
void run_blocking(const asio::any_io_executor& blocking, F fn, Handler handler) {
  // Resuming through the awaiting task's own executor puts it back on a worker; tracking work on it
  // keeps that executor's context from running out of work while the call is away.
  auto resume_on =
      asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
  asio::post(blocking, [fn = std::move(fn), handler = std::move(handler), resume_on]() mutable {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<BlockingResult<F>>) {
      try {
        fn();
      } catch (...) {
        failure = std::current_exception();
      }
      asio::post(resume_on, [handler = std::move(handler), failure]() mutable {
        std::move(handler)(failure);
      });
    } else {
      std::optional<BlockingResult<F>> result;
      try {
        result.emplace(fn());
      } catch (...) {
        failure = std::current_exception();
      }
      asio::post(resume_on, [handler = std::move(handler), failure, result = std::move(result)]() mutable {
        std::move(handler)(failure, std::move(result));
      });
    }
  });
}

}  // namespace detail

// Calls `fn(args...)` on `runtime`'s blocking pool and resumes the awaiting task on its own executor
// (a worker, for a task on the runtime) with the value `fn` returned; an exception `fn` throws is
// rethrown in the task. The task's worker is free to run other tasks meanwhile. `fn` and `args` are
// moved to the blocking thread and invoked there once, as rvalues.
//
//   std::string text = co_await spawn_blocking(rt, read_text_file, path);
//
// g++ 12 destroys a lambda with captures twice when the lambda is written inside a co_await
// expression, so hand the state over as `args` (or name the lambda first) rather than writing
// `co_await spawn_blocking(rt, [path] { ... })`.
//
// If the runtime is destroyed first, a call already running is waited for and its value dropped; a
// call not yet started never runs. `fn` must return a value or void, not a reference.
template <class F, class... Args>
  requires std::invocable<F, Args...> && std::move_constructible<F> && (std::move_constructible<Args> && ...) &&
           (!std::is_reference_v<std::invoke_result_t<F, Args...>>)
asio::awaitable<std::invoke_result_t<F, Args...>> spawn_blocking(Runtime& runtime, F fn, Args... args) {
  auto call = [fn = std::move(fn), ... args = std::move(args)]() mutable {
    return std::invoke(std::move(fn), std::move(args)...);
  };
  using Call = decltype(call);
  auto initiate = [blocking = runtime.blocking_executor()](auto handler, Call bound) {
    detail::run_blocking(blocking, std::move(bound), std::move(handler));
  };
  if constexpr (std::is_void_v<detail::BlockingResult<Call>>) {
    co_await asio::async_initiate<const asio::use_awaitable_t<>, detail::BlockingSignature<Call>>(
        std::move(initiate), asio::use_awaitable, std::move(call));
  } else {
    auto result = co_await asio::async_initiate<const asio::use_awaitable_t<>, detail::BlockingSignature<Call>>(
        std::move(initiate), asio::use_awaitable, std::move(call));
    co_return std::move(*result);
  }
}

}  // namespace glintmere::runtime
