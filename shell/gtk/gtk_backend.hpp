#pragma once
// The real engine under the shell: GTK 3 windows holding WebKitGTK 4.1 web views, the GLib main loop on
// the process's main thread, the session bus and the Unix signals.
#include <memory>

#include "shell/backend.hpp"

namespace glintmere::shell {

std::unique_ptr<Backend> make_gtk_backend();

}  // namespace glintmere::shell
