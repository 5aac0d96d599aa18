#pragma once
// Launch at login as a desktop session keeps it: the user's XDG autostart entry of an application,
// "$XDG_CONFIG_HOME/autostart/<identifier>.desktop" (XDG_CONFIG_HOME when it is an absolute path, else
// "~/.config"), which the session starts at login unless it is disabled.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace glintmere::platform {

struct AutostartEntry {
  std::string identifier;             // names the file: "<identifier>.desktop"
  std::string name;                   // Name=
  std::filesystem::path executable;   // Exec= starts it with `args`
  std::vector<std::string> args;
};

// Where the entry of `identifier` lies; an error when there is no home folder.
std::expected<std::filesystem::path, std::string> autostart_entry_path(std::string_view identifier);

// Writes the entry (replacing one that is there, a disabled one too, or the file a link there leads
// to), making the folder when it is missing. An entry the session would not start (see
// autostart_enabled) is refused before anything is written. The error is the system's text for what
// failed.
std::expected<void, std::string> enable_autostart(const AutostartEntry& entry);

// Removes the entry; none there is no error.
std::expected<void, std::string> disable_autostart(std::string_view identifier);

// True when the entry exists, the session would start it and it is not disabled: not "Hidden=true"
// and not "X-GNOME-Autostart-enabled=false". A file the session cannot read as an entry, or whose
// program it cannot find or whose command line it cannot read, is not started either. The error is
// the system's text when the file is there but cannot be read, a file too large to be an entry among
// them.
std::expected<bool, std::string> autostart_enabled(std::string_view identifier);

// True when a file lies where the entry goes and is turned off ("Hidden=true" or
// "X-GNOME-Autostart-enabled=false") or is no desktop entry at all, whether or not the session could
// start it otherwise: an entry whose program has gone (an earlier install's) is not one a person
// turned off. The error as for autostart_enabled.
std::expected<bool, std::string> autostart_turned_off(std::string_view identifier);

}  // namespace glintmere::platform
