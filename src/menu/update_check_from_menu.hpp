#pragma once
// The update check that Check for Updates… asks for.
#include "shell/app.hpp"

namespace glintmere {

// Starts an interactive update check as a task on the async runtime and returns at once.
void start_update_check_from_menu(const shell::AppHandle& app);

}  // namespace glintmere
