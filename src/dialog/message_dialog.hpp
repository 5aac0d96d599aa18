#pragma once
// A native message alert for work running on the async runtime (update checks, for one).
#include <string>

#include <asio/awaitable.hpp>

#include "shell/app.hpp"
#include "shell/runtime/oneshot.hpp"
#include "src/dialog/dialog_types.hpp"

namespace glintmere {

// Puts up an alert that belongs to no window and awaits the answer. Cancel without an alert while a
// quit is under way; Cancel (with its "[dialog] " line) when the main thread cannot be reached or the
// answer is lost. Await it from a task on the runtime, never on the main thread.
asio::awaitable<DialogAnswer> message_dialog(shell::AppHandle app, std::string title, std::string message,
                                             DialogButtons buttons, DialogLevel level);

// The main-thread half: puts the alert up and hands its pending answer and `reply` to a waiter
// thread, then returns while the alert is still up.
void run_message_dialog(const shell::AppHandle& app, std::string title, std::string message, DialogButtons buttons,
                        DialogLevel level, runtime::Sender<DialogAnswer> reply);

}  // namespace glintmere
