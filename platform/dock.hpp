#pragma once
// The Dock as the running program reaches it: the badge, the unread count on the program's launcher
// for the docks and task bars that take the Unity LauncherEntry signal (Dash to Dock, Ubuntu Dock,
// Plank, KDE Plasma); and the application's icon image, which the session's dock host shows on the
// launcher (platform/dock_host_bus.hpp), since docks draw a launcher's icon from the icon theme, not
// from the windows.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace glintmere::platform {

// "application://<app_id>.desktop", the launcher the signal names.
std::string launcher_entry_uri(std::string_view app_id);

// Shows `count` on the launcher of `app_id`, or no badge for 0. The signal goes out on the shared
// session-bus connection, the one that owns the program's bus name, so docks forget the badge when
// the program ends. Without a session bus the badge is dropped. Any thread.
void set_badge_count(std::string_view app_id, std::uint32_t count);

// Hands `png` (none: the bundle's installed icon) to the dock host of the main bundle as this
// application's icon image. It is kept and handed again whenever a host appears on the bus (one
// that starts later, or again), so the host always knows the running application's image; a host
// forgets it when the application ends. Never starts a host and never waits for one; without a
// session bus or a bundle identifier nothing happens. Main thread.
void set_dock_application_icon(std::optional<std::span<const std::uint8_t>> png);

}  // namespace glintmere::platform
