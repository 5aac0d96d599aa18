#pragma once
// The icon thread: shows the chosen look as the running program's icon and as the bundle's Finder
// icon, and tells other processes (the Dock tile) that the look changed.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "shell/app.hpp"
#include "src/appearance/appearance.hpp"
#include "src/appearance/icon_system.hpp"

namespace glintmere {

// Markers beside appearance.json. "launch-icon" holds "custom" while the bundle had a custom icon
// when this run began; "bundle-icon" the look name last put on the bundle.
inline constexpr char kLaunchIconMarker[] = "launch-icon";
inline constexpr char kBundleIconMarker[] = "bundle-icon";
inline constexpr std::string_view kLaunchIconText = "custom";
// Posted, after the program's identifier, at every icon update.
inline constexpr std::string_view kAppearanceChangedSuffix = ".appearance-changed";

// The compiled-in PNG of the look "<icon>-<style>" (exact bytes); none for any other name.
std::optional<std::span<const std::uint8_t>> embedded_icon(std::string_view icon, std::string_view style);

// The window icon sizes compiled in beside `png` when it is one of the compiled-in looks (the very
// bytes embedded_icon gives), as PNGs, largest first; empty for any other data.
std::span<const std::span<const std::uint8_t>> window_icon_sizes(std::span<const std::uint8_t> png);

// The registered IconSystem, or the real one, registered on first ask.
const IconSystem& icon_system(const shell::AppHandle& app);

// The body of the icon thread, for `look` (the thread's own copy of the stored record).
void apply_app_icon(const shell::AppHandle& app, const Appearance& look);

// Writes or removes "launch-icon" by whether the bundle has "Icon\r" now; returns that.
bool note_launch_icon(const shell::AppHandle& app);

// Shows `png` as the application's icon image, none for the bundle's own icon. Main thread; on any
// other thread it does nothing.
void set_dock_icon_image(const shell::AppHandle& app, std::optional<std::span<const std::uint8_t>> png);

}  // namespace glintmere
