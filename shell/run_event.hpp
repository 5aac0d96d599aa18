#pragma once
// Events of the application as a whole that the event loop hands to the program's run-event handler.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace glintmere::shell {

// The exit code with which the shell restarts the program (after an update is installed).
inline constexpr int kRestartCode = 2147483647;

// The loop has started and the setup hook has run.
struct Ready {};

// Something asked the program to end: the quit item, a signal, `ActivateAction("quit")`, or the
// program's own exit request. `code` is empty when the request came from outside the program.
struct ExitRequested {
  std::optional<int> code;
  // Holds this exit back; the program ends only when a later request is let through. Ignored for the
  // restart code.
  std::function<void()> prevent_exit;
};

// The desktop asked the program to open URLs (`org.freedesktop.Application.Open`).
struct Opened {
  std::vector<std::string> urls;
};

// The desktop asked the running program to come forward (`Activate`).
struct Reopen {};

// The loop is about to end.
struct Exit {
  int code = 0;
};

using RunEvent = std::variant<Ready, ExitRequested, Opened, Reopen, Exit>;

}  // namespace glintmere::shell
