#pragma once
// A window's own events: close requests, destruction, focus, moves and resizes, shown and hidden.
#include "shell/gtk/engine.hpp"

namespace glintmere::shell::gtk {

void connect_window_signals(WebWindow& web);

}  // namespace glintmere::shell::gtk
