#pragma once
// The desktop_preferences command: what the page's settings show.
#include <string>

#include <asio/awaitable.hpp>

#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "src/appearance/appearance.hpp"
#include "src/login/launch_at_login.hpp"

namespace glintmere {

// {"launchAtLogin":…,"icon":…,"iconStyle":…,"transparency":…,"transparencySupported":true}, compact,
// keys in that order.
std::string desktop_preferences_json(bool launch_at_login, const Appearance& look);

// The stored look (not the file) and whether launch at login is on (false when the facility cannot
// tell), as a JSON reply body.
asio::awaitable<shell::Reply> desktop_preferences(shell::AppHandle app, LaunchAtLogin facility);

}  // namespace glintmere
