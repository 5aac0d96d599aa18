#pragma once
// The update check that Check for Updates… asks for.
#include "shell/app.hpp"

namespace glintmere {

// Starts an interactive update check on the async runtime and returns at once. The program has no
// updater yet, so for now this does nothing.
void start_update_check_from_menu(const shell::AppHandle& app);

}  // namespace glintmere
