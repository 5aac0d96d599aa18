#pragma once
// The set_app_icon command: the icon look the page chose.
#include <expected>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace glintmere {

// Stores `icon` in `style` with the kept transparency, then starts the icon update. A value outside
// its table: "Unknown app icon: <icon> <style>", before anything changes; a failed save: its text,
// with the stored look and the icon as they were. Main thread.
std::expected<void, std::string> set_app_icon(const shell::AppHandle& app, std::string_view icon, std::string_view style);

}  // namespace glintmere
