#include "src/commands/command_names.hpp"

#include <array>
#include <cstddef>

namespace glintmere {
namespace {

struct Entry {
  std::string_view name;
  Command command;
  bool main_thread;
};

// Indexed by Command.
constexpr std::array<Entry, 16> kCommands = {{
    {"notify_new_mail", Command::NotifyNewMail, false},
    {"notification_sounds", Command::NotificationSounds, false},
    {"set_unread_count", Command::SetUnreadCount, true},
    {"set_download_mode", Command::SetDownloadMode, true},
    {"begin_download_batch", Command::BeginDownloadBatch, false},
    {"choose_save_path", Command::ChooseSavePath, false},
    {"ready_to_quit", Command::ReadyToQuit, true},
    {"desktop_preferences", Command::DesktopPreferences, false},
    {"set_app_icon", Command::SetAppIcon, true},
    {"set_window_transparency", Command::SetWindowTransparency, true},
    {"set_launch_at_login", Command::SetLaunchAtLogin, false},
    {"set_window_theme", Command::SetWindowTheme, false},
    {"take_mail_requests", Command::TakeMailRequests, true},
    {"read_mail_file", Command::ReadMailFile, false},
    {"default_mail_app", Command::DefaultMailApp, false},
    {"make_default_mail_app", Command::MakeDefaultMailApp, false},
}};

// The shortest and longest names: anything outside is unknown without looking at its bytes.
constexpr std::size_t kShortest = 12;
constexpr std::size_t kLongest = 23;

}  // namespace

std::optional<Command> match_command(std::string_view name) {
  if (name.size() < kShortest || name.size() > kLongest) return std::nullopt;
  for (const Entry& entry : kCommands)
    if (entry.name.size() == name.size() && entry.name == name) return entry.command;
  return std::nullopt;
}

std::string_view command_name(Command command) { return kCommands[static_cast<std::size_t>(command)].name; }

bool runs_on_main_thread(Command command) { return kCommands[static_cast<std::size_t>(command)].main_thread; }

}  // namespace glintmere
