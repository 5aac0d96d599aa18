#pragma once
// The application's menu bar in GTK: a GtkMenuBar at the top of the window that carries it, hidden
// until Alt is used, and a GtkAccelGroup on every window whose shortcuts work whether or not the bar
// is showing.
#include "shell/gtk/engine.hpp"
#include "shell/menu.hpp"

namespace glintmere::shell::gtk {

// Makes `bar` the application's menu bar, replacing any earlier one, in the windows that exist now.
// Main thread.
void install_menu(Engine& engine, MenuBar bar);

// Gives a window just built the menu's shortcuts and, if it is the window that carries the menu bar,
// the bar itself. Main thread.
void attach_menu(Engine& engine, WebWindow& web);

}  // namespace glintmere::shell::gtk
