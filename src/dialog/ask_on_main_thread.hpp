#pragma once
// Asking the main thread for an answer without making anyone wait there: the question travels as a
// posted closure with a one-shot reply, and only the asking task waits.
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

#include "shell/app.hpp"
#include "shell/runtime/failure_line.hpp"
#include "shell/runtime/oneshot.hpp"

namespace glintmere {

// What runs on the main thread: it must send one answer through the reply, or drop the reply, and
// return at once (a dialog hands the reply on to its waiter thread).
template <class T>
using MainThreadQuestion = std::function<void(runtime::Sender<T> reply)>;

// Posts `show` to the main thread and awaits its answer. No answer, with one "[dialog] " line on
// standard error, when the main thread cannot be reached or the reply is dropped unanswered (the
// closure never ran, or whoever held the reply ended without sending). Await it from a task, never
// on the main thread.
template <class T>
asio::awaitable<std::optional<T>> ask_on_main_thread(shell::AppHandle app, MainThreadQuestion<T> show) {
  auto channel = runtime::oneshot<T>();
  // Shared, because the shell's posting copies closures; the one copy that runs takes the reply, and a
  // closure dropped unrun drops it, which ends the wait below.
  auto reply = std::make_shared<runtime::Sender<T>>(std::move(channel.sender));
  std::function<void()> on_main = [show = std::move(show), reply] { show(std::move(*reply)); };
  if (auto posted = app.run_on_main_thread(std::move(on_main)); !posted) {
    runtime::write_line_to_stderr("[dialog] the main thread's queue could not be reached");
    co_return std::nullopt;
  }
  reply.reset();
  std::optional<T> answer = co_await channel.receiver.recv();
  if (!answer) runtime::write_line_to_stderr("[dialog] the main thread's reply was lost before it arrived");
  co_return answer;
}

}  // namespace glintmere
