#pragma once
// The Dock badge: the unread count on the program's launcher, for the docks and task bars that take
// the Unity LauncherEntry signal (Dash to Dock, Ubuntu Dock, Plank, KDE Plasma).
#include <cstdint>
#include <string>
#include <string_view>

namespace glintmere::platform {

// "application://<app_id>.desktop", the launcher the signal names.
std::string launcher_entry_uri(std::string_view app_id);

// Shows `count` on the launcher of `app_id`, or no badge for 0. The signal goes out on the shared
// session-bus connection, the one that owns the program's bus name, so docks forget the badge when
// the program ends. Without a session bus the badge is dropped. Any thread.
void set_badge_count(std::string_view app_id, std::uint32_t count);

}  // namespace glintmere::platform
