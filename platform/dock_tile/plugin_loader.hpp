#pragma once
// Loading a Dock-tile plug-in bundle into the host's process (platform/dock_tile.hpp).
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/dock_tile.hpp"

namespace glintmere::platform {

// A loaded plug-in: its instance, destroyed before its module is unloaded.
struct LoadedPlugIn {
  std::shared_ptr<void> module;  // the dlopen handle
  std::unique_ptr<DockTilePlugIn> instance;
  LoadedPlugIn() = default;
  LoadedPlugIn(LoadedPlugIn&&) = default;
  LoadedPlugIn& operator=(LoadedPlugIn&&) = default;
  ~LoadedPlugIn() { instance.reset(); }
};

// Loads the ".docktileplugin" bundle at `bundle`: its Info.plist names the executable
// (CFBundleExecutable) and the principal class (NSPrincipalClass), whose factory makes the instance.
// The error says what is missing or failed.
std::expected<LoadedPlugIn, std::string> load_dock_tile_plugin(const std::filesystem::path& bundle, DockHost& host);

// The plug-in bundle inside the application bundle `app`, named by the application's Info.plist key
// NSDockTilePlugIn (a file name in Contents/PlugIns); none when it names none.
std::optional<std::filesystem::path> dock_tile_plugin_of(const std::filesystem::path& app);

}  // namespace glintmere::platform
