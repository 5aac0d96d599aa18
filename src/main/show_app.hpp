#pragma once
// Bringing the program to the front: the Dock-style reopen, the menu, a second launch, a mail link
// and a notification click all come here.
#include "shell/app.hpp"

namespace glintmere {

// Shows the application, then unminimizes, shows and focuses window "main". Does nothing while a
// quit is under way. Any thread.
void show_app(const shell::AppHandle& app);

}  // namespace glintmere
