#pragma once
// The GTK side of a tool's host: the window that shows a view controller's view, and the alert that
// shows why a share failed. Main thread, after gtk_init.
#include <string>

#include "platform/extension/view_controller.hpp"

typedef struct _GtkWidget GtkWidget;

namespace glintmere::platform::extension {

// A window titled `title` whose content is `view` at `content_size`, shown. Closing it is refused:
// the work it stands for ends by itself.
GtkWidget* show_view_window(const View& view, Size content_size, const std::string& title);

// Shows an error alert with `message`, titled `title`, and returns once the person has closed it.
void run_error_alert(const std::string& message, const std::string& title);

}  // namespace glintmere::platform::extension
