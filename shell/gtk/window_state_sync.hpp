#pragma once
// The window-state store on real windows: the saved state applied when a window is built, the
// window's state captured and written when it changes (debounced) and when the loop ends.
#include "shell/gtk/engine.hpp"

namespace glintmere::shell::gtk {

// Applies the saved state of a tracked window that is being built (before it is first shown). Changes
// `visible` only when visibility is one of the store's flags and was saved.
void restore_window_state(WebWindow& web, bool& visible);

// Captures and saves the window's state a moment after its last change, so a drag that moves the
// window a hundred times writes the file once.
void schedule_window_state_save(WebWindow& web);

// Drops a pending debounced save (the window is going away).
void forget_window_state_save(WebWindow& web);

// Captures the window's state and writes the file when the state changed.
void save_window_state_now(WebWindow& web);

}  // namespace glintmere::shell::gtk
