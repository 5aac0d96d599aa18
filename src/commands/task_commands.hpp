#pragma once
// The commands that run as tasks on the async runtime, answering when they end.
#include <asio/awaitable.hpp>

#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "src/commands/command_names.hpp"

namespace glintmere {

// Reads the command's arguments, runs its body and settles the page's promise. Spawn it on the
// runtime; everything it needs of the call is its own.
asio::awaitable<void> run_task_command(shell::AppHandle app, Command command, shell::InvokeBody body,
                                       shell::Resolver resolver);

}  // namespace glintmere
