#pragma once
// The commands that finish at once, inside the command table, on the main thread.
#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "src/commands/command_names.hpp"

namespace glintmere {

// Reads the command's arguments and runs its body; the reply is ready when this returns. Main thread.
shell::Reply run_main_command(const shell::AppHandle& app, Command command, const shell::InvokeBody& body);

}  // namespace glintmere
