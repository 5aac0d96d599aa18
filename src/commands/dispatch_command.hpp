#pragma once
// The program's command table: every page call that the page's rights allow comes here.
#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace glintmere {

// True when the call names one of the page's commands; the call is then answered, at once for the
// commands that run on the main thread, later from a task for the others. False for any other name,
// which the shell answers as not found. Main thread.
bool dispatch_command(const shell::AppHandle& app, shell::InvokeRequest request);

}  // namespace glintmere
