#pragma once
// The page's sixteen commands: their names and where each one runs.
#include <cstddef>
#include <optional>
#include <string_view>

namespace glintmere {

// In the order the command rights name them.
enum class Command {
  NotifyNewMail,
  NotificationSounds,
  SetUnreadCount,
  SetDownloadMode,
  BeginDownloadBatch,
  ChooseSavePath,
  ReadyToQuit,
  DesktopPreferences,
  SetAppIcon,
  SetWindowTransparency,
  SetLaunchAtLogin,
  SetWindowTheme,
  TakeMailRequests,
  ReadMailFile,
  DefaultMailApp,
  MakeDefaultMailApp,
};

inline constexpr std::size_t kCommandCount = 16;

// The command of that exact name (bytes, case-sensitive), or none.
std::optional<Command> match_command(std::string_view name);

std::string_view command_name(Command command);

// True for the commands that finish inside the command table on the main thread; the others run as
// tasks on the async runtime.
bool runs_on_main_thread(Command command);

}  // namespace glintmere
