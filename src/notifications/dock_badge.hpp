#pragma once
// The unread count on the Dock badge.
#include <cstdint>

#include "shell/app.hpp"

namespace glintmere {

// Shows `count` on the badge of window "main" (the program's Dock tile), or no badge for 0; nothing
// when there is no window "main". Failures are dropped.
void set_dock_badge(const shell::AppHandle& app, std::uint32_t count);

}  // namespace glintmere
