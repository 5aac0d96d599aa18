#include "src/commands/main_commands.hpp"

#include "src/commands/command_args.hpp"
#include "src/appearance/app_icon.hpp"
#include "src/appearance/window_transparency.hpp"
#include "src/commands/command_reply.hpp"
#include "src/downloads/download_commands.hpp"
#include "src/mail_links/mail_requests.hpp"
#include "src/notifications/dock_badge.hpp"
#include "src/quit/ready_to_quit.hpp"

namespace glintmere {

shell::Reply run_main_command(const shell::AppHandle& app, Command command, const shell::InvokeBody& body) {
  const CommandCall call{command_name(command), body};
  switch (command) {
    case Command::SetUnreadCount: {
      auto args = read_set_unread_count_args(call);
      if (!args) return error_reply(std::move(args.error()));
      set_dock_badge(app, args->count);
      return null_reply();
    }
    case Command::SetDownloadMode: {
      auto args = read_set_download_mode_args(call);
      if (!args) return error_reply(std::move(args.error()));
      Choices* choices = app.try_state<Choices>();
      if (!choices) return not_available(command);
      auto set = set_download_mode(*choices, args->mode);
      return set ? null_reply() : error_reply(std::move(set.error()));
    }
    case Command::ReadyToQuit:
      // Asking for the exit does not end the program here: the exit comes later, in the event loop,
      // after this reply.
      ready_to_quit(app);
      return null_reply();
    case Command::SetAppIcon: {
      auto args = read_set_app_icon_args(call);
      if (!args) return error_reply(std::move(args.error()));
      return null_or_error(set_app_icon(app, args->icon, args->style));
    }
    case Command::SetWindowTransparency: {
      auto args = read_set_window_transparency_args(call);
      if (!args) return error_reply(std::move(args.error()));
      return null_or_error(set_window_transparency(app, args->level));
    }
    case Command::TakeMailRequests: {
      Waiting* waiting = app.try_state<Waiting>();
      return shell::JsonReply{waiting ? take_mail_requests(*waiting) : "[]"};
    }
    default: return error_reply(std::string(command_name(command)) + " does not run on the main thread");
  }
}

}  // namespace glintmere
