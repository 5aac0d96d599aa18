#pragma once
// The close, minimise and maximise buttons of a window without a system title bar, drawn over the
// page as small round buttons.
#include <gtk/gtk.h>

#include "shell/window.hpp"

namespace glintmere::shell::gtk {

// The style of the window buttons and of the absent title bar, installed once for the screen.
void install_window_style();

// A row of the three buttons for `window`, its top-left corner at `position` (logical pixels from the
// window's top-left corner), ready to be added as an overlay over the web view.
GtkWidget* make_window_buttons(GtkWindow* window, LogicalPosition position);

}  // namespace glintmere::shell::gtk
