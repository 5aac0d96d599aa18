#pragma once
// The set_window_theme command: light, dark, or the system's appearance, for window "main" and with it
// the whole application.
#include <expected>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace glintmere {

// "light", "dark" or "system" (follow the system); any other: "Unknown theme: <theme>", before
// anything else. Without window "main" nothing changes. Otherwise the theme is set (the shell's error
// text when it cannot be) and the transparency applied again, so the material follows the theme: the
// two reach the main thread in that order. Any thread (the command runs on a worker).
std::expected<void, std::string> set_window_theme(const shell::AppHandle& app, std::string_view theme);

}  // namespace glintmere
