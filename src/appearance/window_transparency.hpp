#pragma once
// The window transparency: the level the page chose, kept with the look, and the translucent material
// under the page of window "main" that shows it.
#include <expected>
#include <string>
#include <string_view>

#include "platform/view_system.hpp"
#include "shell/app.hpp"

namespace glintmere {

// The tag of the one visual-effect view the program puts into window "main".
inline constexpr int kVibrancyViewTag = 91376254;

// The set_window_transparency command: stores `level` with the kept icon look, then shows it. A level
// outside its table: "Unknown transparency: <level>", before anything changes; a failed save: its
// text, with the stored level and the window as they were. No icon update follows. Main thread.
std::expected<void, std::string> set_window_transparency(const shell::AppHandle& app, std::string_view level);

// Shows the stored level in window "main": hands set_window_vibrancy to the main thread (run at once
// there), with the registered platform::ViewSystem. Nothing happens without window "main"; a failed
// hand-over is dropped. Any thread.
void apply_window_transparency(const shell::AppHandle& app);

// Main thread: takes the visual-effect view tagged kVibrancyViewTag out of the window's content view
// (one, if there is one) and, unless `level` is "off", puts in a new one below everything else, of the
// material for the window's theme now: light gives the popover material, dark or no answer the HUD
// window material. Without a content view nothing is removed or added; what the vibrancy component
// reports is dropped.
void set_window_vibrancy(const shell::Window& window, std::string_view level, const platform::ViewSystem& views);

}  // namespace glintmere
