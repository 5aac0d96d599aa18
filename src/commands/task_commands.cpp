#include "src/commands/task_commands.hpp"

#include "src/commands/command_args.hpp"
#include "src/commands/command_reply.hpp"

namespace glintmere {
namespace {

asio::awaitable<shell::Reply> task_command_reply([[maybe_unused]] shell::AppHandle app, Command command,
                                                 shell::InvokeBody body) {
  const CommandCall call{command_name(command), body};
  switch (command) {
    case Command::NotifyNewMail: co_return not_available_after(read_notify_new_mail_args(call), command);
    case Command::BeginDownloadBatch: co_return not_available_after(read_begin_download_batch_args(call), command);
    case Command::ChooseSavePath: co_return not_available_after(read_choose_save_path_args(call), command);
    case Command::SetLaunchAtLogin: co_return not_available_after(read_set_launch_at_login_args(call), command);
    case Command::SetWindowTheme: co_return not_available_after(read_set_window_theme_args(call), command);
    case Command::ReadMailFile: co_return not_available_after(read_read_mail_file_args(call), command);
    case Command::NotificationSounds:
    case Command::DesktopPreferences:
    case Command::DefaultMailApp:
    case Command::MakeDefaultMailApp: co_return not_available(command);
    default: co_return error_reply(std::string(command_name(command)) + " does not run as a task");
  }
}

}  // namespace

asio::awaitable<void> run_task_command(shell::AppHandle app, Command command, shell::InvokeBody body,
                                       shell::Resolver resolver) {
  shell::Reply reply = co_await task_command_reply(std::move(app), command, std::move(body));
  send_reply(resolver, std::move(reply));
}

}  // namespace glintmere
