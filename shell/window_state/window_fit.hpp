#pragma once
// Bringing a saved window size within what the screens can show.
#include <span>

#include "shell/window_state/window_state_file.hpp"

namespace glintmere::shell {

// A monitor's work area (the screen less panels and docks), in logical pixels.
struct WorkArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// `size` with each side at most that of the largest work area (by its area; the first of equals), so
// that a size saved on a larger screen, or written by hand, never makes a window larger than any
// screen. Unchanged when no work area is known.
WindowState::Size fit_window_size(WindowState::Size size, std::span<const WorkArea> areas);

}  // namespace glintmere::shell
