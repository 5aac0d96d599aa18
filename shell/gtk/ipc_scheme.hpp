#pragma once
// The command channel's native end: "glintmere-ipc://localhost/<command>" requests from the pages,
// checked for their origin and window, handed to the program, and answered when the program replies.
#include "shell/gtk/engine.hpp"

namespace glintmere::shell::gtk {

// Registers the scheme on the engine's web context. Main thread, once, before any window exists.
void register_ipc_scheme(Engine& engine);

}  // namespace glintmere::shell::gtk
