#pragma once
// A short-lived thread that waits for a person's answer to a native dialog, so that neither the main
// thread nor a runtime worker ever blocks on the user.
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/app_core.hpp"
#include "shell/runtime/oneshot.hpp"

namespace glintmere {

// The waiter thread's body: blocks until the dialog's pending answer resolves, then sends it through
// the reply. A dialog that went away unanswered sends nothing, so the asking side learns the reply
// was lost; an asking side that has gone away makes the answer vanish silently.
template <class T>
void dialog_waiter(runtime::Receiver<T> pending, runtime::Sender<T> reply) {
  std::optional<T> answer = pending.blocking_recv();
  if (answer) reply.send(std::move(*answer));
}

// Starts a detached waiter thread (default stack, no name) for one open dialog. A system that
// refuses a thread ends the program: the dialog's answer would otherwise never come back.
template <class T>
void spawn_dialog_waiter(runtime::Receiver<T> pending, runtime::Sender<T> reply) {
  try {
    std::thread(dialog_waiter<T>, std::move(pending), std::move(reply)).detach();
  } catch (const std::system_error& error) {
    shell::fatal("failed to spawn thread", error.what());
  }
}

}  // namespace glintmere
