#pragma once
// Launch at login: the set_launch_at_login command and the facility it and desktop_preferences ask.
#include <expected>
#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace glintmere {

// The launch-at-login facility as one set of calls (a double in tests). Both block on the file
// system: call them on the blocking pool. Errors are the system's texts.
struct LaunchAtLogin {
  std::function<std::expected<void, std::string>(bool enabled)> set;  // turn it on or off
  std::function<std::expected<bool, std::string>()> is_enabled;
};

// This user's autostart entry for the program this process runs (the bundle's executable, no
// arguments), named by the application's identifier.
LaunchAtLogin real_launch_at_login(const shell::AppHandle& app);

// The set_launch_at_login command: turns it on or off, then answers whether it is on now. A failed
// request answers its error and the state is not asked.
asio::awaitable<shell::Reply> set_launch_at_login(shell::AppHandle app, bool enabled, LaunchAtLogin facility);

}  // namespace glintmere
