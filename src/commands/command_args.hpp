#pragma once
// The page's arguments of each command that takes any, read in the order the command lists them;
// the first that fails is the call's error.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "src/commands/command_input.hpp"
#include "src/downloads/batch_file.hpp"
#include "src/notifications/mail_sound.hpp"
#include "src/notifications/notification_target.hpp"

namespace glintmere {

struct NotifyNewMailArgs {
  std::string title;
  std::string body;
  std::optional<NotificationTarget> target;  // read as a RawTarget, then validated
  std::optional<MailSound> sound;
  std::optional<std::string> code;
};
struct SetUnreadCountArgs {
  std::uint32_t count = 0;
};
struct SetDownloadModeArgs {
  std::string mode;
};
struct BeginDownloadBatchArgs {
  std::vector<BatchFile> files;
};
struct ChooseSavePathArgs {
  std::string url;
  std::string filename;
};
struct SetAppIconArgs {
  std::string icon;
  std::string style;
};
struct SetWindowTransparencyArgs {
  std::string level;
};
struct SetLaunchAtLoginArgs {
  bool enabled = false;
};
struct SetWindowThemeArgs {
  std::string theme;
};
struct ReadMailFileArgs {
  std::string id;
};

std::expected<NotifyNewMailArgs, std::string> read_notify_new_mail_args(const CommandCall& call);
std::expected<SetUnreadCountArgs, std::string> read_set_unread_count_args(const CommandCall& call);
std::expected<SetDownloadModeArgs, std::string> read_set_download_mode_args(const CommandCall& call);
std::expected<BeginDownloadBatchArgs, std::string> read_begin_download_batch_args(const CommandCall& call);
std::expected<ChooseSavePathArgs, std::string> read_choose_save_path_args(const CommandCall& call);
std::expected<SetAppIconArgs, std::string> read_set_app_icon_args(const CommandCall& call);
std::expected<SetWindowTransparencyArgs, std::string> read_set_window_transparency_args(const CommandCall& call);
std::expected<SetLaunchAtLoginArgs, std::string> read_set_launch_at_login_args(const CommandCall& call);
std::expected<SetWindowThemeArgs, std::string> read_set_window_theme_args(const CommandCall& call);
std::expected<ReadMailFileArgs, std::string> read_read_mail_file_args(const CommandCall& call);

}  // namespace glintmere
