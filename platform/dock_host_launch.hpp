#pragma once
// Keeping the session's dock host (the program that plays the Dock, platform/dock_tile/host_main.cpp)
// running for an installed application bundle, at this login and every later one.
//
// The install leaves in the bundle the autostart entry of its host, naming the installed host
// (Contents/Resources/<identifier>.dockhost.desktop). The program copies it into the user's
// autostart folder ($XDG_CONFIG_HOME/autostart, which every session reads at login) and starts the
// host now when nobody owns the host's bus name. A bundle without that entry, such as a build tree's,
// is left alone, so no session ever starts a host inside a build tree.
//
// The copy is the program's own file, marked by the key X-Glintmere-Dock-Host=true: it is brought in
// line with the installed entry when they differ (another install, an update), never written over
// when it is someone else's, and left as it is when a person has turned it off (Hidden=true,
// X-GNOME-Autostart-enabled=false), which also keeps the host from being started. Its TryExec names
// the host, so sessions skip it once the bundle is gone.
#include <filesystem>
#include <string_view>

#include "platform/bundle.hpp"

namespace glintmere::platform {

// The key that marks the program's own copy of the entry.
inline constexpr char kDockHostEntryMark[] = "X-Glintmere-Dock-Host";

// "<bundle>/Contents/Resources/<identifier>.dockhost.desktop".
std::filesystem::path installed_dock_host_entry(const Bundle& bundle);

// What keep_dock_host_running did, for a test or a person reading its one line on standard error.
enum class DockHostLaunch {
  NotInstalled,   // the bundle carries no entry
  TurnedOff,      // the user's entry is turned off: nothing started
  Running,        // a host owns the bus name already
  Started,        // the bundle's host was started
  Failed,         // the entry could not be written or the host could not be started (said on stderr)
};

// The work itself, on the calling thread: the entry, then the host. Waits at most a few seconds for
// the session bus.
DockHostLaunch launch_dock_host(const Bundle& bundle);

// launch_dock_host on a thread of its own; returns at once.
void keep_dock_host_running(const Bundle& bundle);

}  // namespace glintmere::platform
