#include "src/commands/dispatch_command.hpp"

#include "shell/runtime/spawn.hpp"
#include "src/commands/command_names.hpp"
#include "src/commands/command_reply.hpp"
#include "src/commands/main_commands.hpp"
#include "src/commands/task_commands.hpp"

namespace glintmere {

bool dispatch_command(const shell::AppHandle& app, shell::InvokeRequest request) {
  const std::optional<Command> command = match_command(request.command);
  if (!command) return false;
  if (runs_on_main_thread(*command)) {
    send_reply(request.resolver, run_main_command(app, *command, request.body));
    return true;
  }
  // The task owns the payload and the resolver; argument errors too are answered from the task.
  runtime::spawn(app.runtime(),
                 run_task_command(app, *command, std::move(request.body), std::move(request.resolver)));
  return true;
}

}  // namespace glintmere
