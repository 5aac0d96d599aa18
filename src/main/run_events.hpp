#pragma once
// The handler the event loop calls for every event of the application as a whole.
#include "shell/app.hpp"
#include "shell/run_event.hpp"

namespace glintmere {

// Exit requests go through the quit hand-shake, opened links to the mail-request intake, and a
// reopen brings the program forward. Main thread.
void handle_run_event(const shell::AppHandle& app, shell::RunEvent& event);

}  // namespace glintmere
