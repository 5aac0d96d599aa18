#include "src/commands/command_args.hpp"

namespace glintmere {

std::expected<NotifyNewMailArgs, std::string> read_notify_new_mail_args(const CommandCall& call) {
  NotifyNewMailArgs args;
  auto title = required_arg<std::string>(call, "title");
  if (!title) return std::unexpected(std::move(title.error()));
  args.title = std::move(*title);
  auto body = required_arg<std::string>(call, "body");
  if (!body) return std::unexpected(std::move(body.error()));
  args.body = std::move(*body);
  auto target = nullable_arg<RawTarget>(call, "target");
  if (!target) return std::unexpected(std::move(target.error()));
  if (*target) {
    auto valid = validate_target(std::move(**target));
    if (!valid) return std::unexpected(invalid_args(call.name, "target", valid.error()));
    args.target = std::move(*valid);
  }
  auto sound = nullable_word_arg(call, "sound", kMailSoundWords);
  if (!sound) return std::unexpected(std::move(sound.error()));
  if (*sound) args.sound = static_cast<MailSound>(**sound);
  auto code = nullable_arg<std::string>(call, "code");
  if (!code) return std::unexpected(std::move(code.error()));
  args.code = std::move(*code);
  return args;
}

std::expected<SetUnreadCountArgs, std::string> read_set_unread_count_args(const CommandCall& call) {
  auto count = required_arg<std::uint32_t>(call, "count");
  if (!count) return std::unexpected(std::move(count.error()));
  return SetUnreadCountArgs{*count};
}

std::expected<SetDownloadModeArgs, std::string> read_set_download_mode_args(const CommandCall& call) {
  auto mode = required_arg<std::string>(call, "mode");
  if (!mode) return std::unexpected(std::move(mode.error()));
  return SetDownloadModeArgs{std::move(*mode)};
}

std::expected<BeginDownloadBatchArgs, std::string> read_begin_download_batch_args(const CommandCall& call) {
  auto files = required_arg<std::vector<BatchFile>>(call, "files");
  if (!files) return std::unexpected(std::move(files.error()));
  return BeginDownloadBatchArgs{std::move(*files)};
}

std::expected<ChooseSavePathArgs, std::string> read_choose_save_path_args(const CommandCall& call) {
  auto url = required_arg<std::string>(call, "url");
  if (!url) return std::unexpected(std::move(url.error()));
  auto filename = required_arg<std::string>(call, "filename");
  if (!filename) return std::unexpected(std::move(filename.error()));
  return ChooseSavePathArgs{std::move(*url), std::move(*filename)};
}

std::expected<SetAppIconArgs, std::string> read_set_app_icon_args(const CommandCall& call) {
  auto icon = required_arg<std::string>(call, "icon");
  if (!icon) return std::unexpected(std::move(icon.error()));
  auto style = required_arg<std::string>(call, "style");
  if (!style) return std::unexpected(std::move(style.error()));
  return SetAppIconArgs{std::move(*icon), std::move(*style)};
}

std::expected<SetWindowTransparencyArgs, std::string> read_set_window_transparency_args(const CommandCall& call) {
  auto level = required_arg<std::string>(call, "level");
  if (!level) return std::unexpected(std::move(level.error()));
  return SetWindowTransparencyArgs{std::move(*level)};
}

std::expected<SetLaunchAtLoginArgs, std::string> read_set_launch_at_login_args(const CommandCall& call) {
  auto enabled = required_arg<bool>(call, "enabled");
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  return SetLaunchAtLoginArgs{*enabled};
}

std::expected<SetWindowThemeArgs, std::string> read_set_window_theme_args(const CommandCall& call) {
  auto theme = required_arg<std::string>(call, "theme");
  if (!theme) return std::unexpected(std::move(theme.error()));
  return SetWindowThemeArgs{std::move(*theme)};
}

std::expected<ReadMailFileArgs, std::string> read_read_mail_file_args(const CommandCall& call) {
  auto id = required_arg<std::string>(call, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  return ReadMailFileArgs{std::move(*id)};
}

}  // namespace glintmere
