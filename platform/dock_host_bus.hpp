#pragma once
// How a running application reaches the session's dock host, the program that plays the Dock for
// its bundle (platform/dock_tile/host_main.cpp): the host owns "<bundle identifier>.dockhost" on the
// session bus and takes the application's own icon image there, as the Dock takes an application's
// icon image on macOS.
#include <cstdint>
#include <string>
#include <string_view>

namespace glintmere::platform {

inline constexpr char kDockHostPath[] = "/com/glintmere/DockHost";
inline constexpr char kDockHostInterface[] = "com.glintmere.DockHost";
// (ay png): the running application's icon image as PNG data; empty: none, its installed icon shows.
inline constexpr char kDockHostSetIconImage[] = "SetApplicationIconImage";
// The most image data the host takes: a 512 x 512 PNG is well below it.
inline constexpr std::uint64_t kDockHostMaxImageBytes = 8 * 1024 * 1024;

// The bus name of the dock host of the bundle `identifier`.
inline std::string dock_host_bus_name(std::string_view identifier) { return std::string(identifier) + ".dockhost"; }

}  // namespace glintmere::platform
