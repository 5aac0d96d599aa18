#pragma once
// The icon thread's start: shows the stored look as the program's icon and tells the Dock tile.
#include <chrono>

#include "shell/app.hpp"

namespace glintmere {

// Returns at once; the work runs on a thread of its own. Called after every look change and once at
// start-up.
void spawn_icon_update(const shell::AppHandle& app);

// Waits until no icon thread is running, every one having let go of its application; false when
// some still run after `limit`. For an orderly end (and tests) that must know nothing holds the
// application any more.
bool wait_for_icon_threads(std::chrono::milliseconds limit);

}  // namespace glintmere
