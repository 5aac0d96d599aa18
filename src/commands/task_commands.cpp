#include "src/commands/task_commands.hpp"

#include "src/commands/command_args.hpp"
#include "src/appearance/desktop_preferences.hpp"
#include "src/appearance/window_theme.hpp"
#include "src/commands/command_reply.hpp"
#include "src/downloads/download_commands.hpp"
#include "src/login/launch_at_login.hpp"
#include "src/mail_links/default_mail_app.hpp"
#include "src/mail_links/mail_requests.hpp"
#include "src/notifications/notify_new_mail.hpp"

namespace glintmere {
namespace {

// Each command's own coroutine, and a plain function choosing among them: one coroutine holding every
// command's locals in one frame took some 2.6 KiB per call, too large for the allocator's per-thread
// caches, on the way of every task command.

asio::awaitable<shell::Reply> answered(shell::Reply reply) { co_return reply; }

asio::awaitable<shell::Reply> notify_new_mail_reply(shell::AppHandle app, NotifyNewMailArgs args) {
  auto posted = co_await notify_new_mail(std::move(app), std::move(args.title), std::move(args.body),
                                         std::move(args.target), args.sound, std::move(args.code));
  co_return posted ? null_reply() : error_reply(std::move(posted.error()));
}

asio::awaitable<shell::Reply> begin_download_batch_reply(shell::AppHandle app, BeginDownloadBatchArgs args) {
  const bool recorded =
      co_await begin_download_batch(std::move(app), std::move(args.files), system_download_environment());
  co_return shell::JsonReply{recorded ? "true" : "false"};
}

asio::awaitable<shell::Reply> choose_save_path_reply(shell::AppHandle app, ChooseSavePathArgs args) {
  const bool recorded = co_await choose_save_path(std::move(app), std::move(args.url), std::move(args.filename),
                                                  system_download_environment());
  co_return shell::JsonReply{recorded ? "true" : "false"};
}

// Runs on the task's worker, as part of the task: what it computes at once is computed there.
asio::awaitable<shell::Reply> task_command_reply(shell::AppHandle app, Command command, shell::InvokeBody body) {
  const CommandCall call{command_name(command), body};
  switch (command) {
    case Command::NotifyNewMail: {
      auto args = read_notify_new_mail_args(call);
      if (!args) return answered(error_reply(std::move(args.error())));
      return notify_new_mail_reply(std::move(app), std::move(*args));
    }
    case Command::NotificationSounds:
      return answered(shell::JsonReply{notification_sounds(app) ? "true" : "false"});
    case Command::BeginDownloadBatch: {
      auto args = read_begin_download_batch_args(call);
      if (!args) return answered(error_reply(std::move(args.error())));
      return begin_download_batch_reply(std::move(app), std::move(*args));
    }
    case Command::ChooseSavePath: {
      auto args = read_choose_save_path_args(call);
      if (!args) return answered(error_reply(std::move(args.error())));
      return choose_save_path_reply(std::move(app), std::move(*args));
    }
    case Command::SetLaunchAtLogin: {
      auto args = read_set_launch_at_login_args(call);
      if (!args) return answered(error_reply(std::move(args.error())));
      auto facility = real_launch_at_login(app);
      return set_launch_at_login(std::move(app), args->enabled, std::move(facility));
    }
    case Command::SetWindowTheme: {
      auto args = read_set_window_theme_args(call);
      if (!args) return answered(error_reply(std::move(args.error())));
      return answered(null_or_error(set_window_theme(app, args->theme)));
    }
    case Command::DesktopPreferences: {
      auto facility = real_launch_at_login(app);
      return desktop_preferences(std::move(app), std::move(facility));
    }
    case Command::ReadMailFile: {
      auto args = read_read_mail_file_args(call);
      if (!args) return answered(error_reply(std::move(args.error())));
      return read_mail_file(std::move(app), std::move(args->id));
    }
    case Command::DefaultMailApp: {
      auto system = platform::real_mail_app_system();
      return default_mail_app(std::move(app), std::move(system));
    }
    case Command::MakeDefaultMailApp: {
      auto system = platform::real_mail_app_system();
      return make_default_mail_app(std::move(app), std::move(system));
    }
    default: return answered(error_reply(std::string(command_name(command)) + " does not run as a task"));
  }
}

}  // namespace

asio::awaitable<void> run_task_command(shell::AppHandle app, Command command, shell::InvokeBody body,
                                       shell::Resolver resolver) {
  shell::Reply reply = co_await task_command_reply(std::move(app), command, std::move(body));
  send_reply(resolver, std::move(reply));
}

}  // namespace glintmere
