#pragma once
#include "shell/window.hpp"

namespace glintmere {

// Closing window "main" only hides it: the program keeps running and the window comes back with its
// page unchanged. Every other event, and every other window, is the shell's.
void handle_window_event(const shell::Window& window, const shell::WindowEvent& event);

}  // namespace glintmere
