#pragma once
// A web view's events: page loads, navigation and new-window requests handed to the window's
// handlers, the URL kept for other threads, and the pointer presses a window drag starts from.
#include "shell/gtk/engine.hpp"

namespace glintmere::shell::gtk {

void connect_view_signals(WebWindow& web);

}  // namespace glintmere::shell::gtk
