#pragma once
// The program's changes to the shell's default menu bar: Check for Updates… and Settings… in the
// application menu, the program's own quit item in place of the standard one, and Reload in View.
#include <expected>
#include <string>

#include "shell/app.hpp"
#include "shell/menu.hpp"

namespace glintmere {

// Applies the changes to `bar`. The first error of a menu operation ends it.
std::expected<shell::MenuBar, std::string> add_program_items(shell::MenuBar bar);

// Takes the shell's default menu bar, applies the changes, makes it the application's menu bar and
// installs handle_menu_event. Any error ends start-up. Main thread.
std::expected<void, std::string> install_program_menu(const shell::AppHandle& app);

}  // namespace glintmere
