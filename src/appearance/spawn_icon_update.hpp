#pragma once
// The icon thread's start: shows the stored look as the program's icon and tells the Dock tile.
#include "shell/app.hpp"

namespace glintmere {

// Returns at once; the work runs on a thread of its own. Called after every look change and once at
// start-up.
void spawn_icon_update(const shell::AppHandle& app);

}  // namespace glintmere
