#pragma once
// What the program does with a request to end: let it through, or ask the page first and hold it.
#include "shell/app.hpp"
#include "shell/run_event.hpp"

namespace glintmere {

// Main thread. When window "main" shows an app page and no quit is under way, the page is asked
// (the quit script), every window and the application are hidden, the fallback timer starts and the
// exit is held back; otherwise the request goes through. The restart code always goes through and
// leaves the quit state alone.
void handle_exit_requested(const shell::AppHandle& app, shell::ExitRequested& request);

}  // namespace glintmere
