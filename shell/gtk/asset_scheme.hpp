#pragma once
// The asset scheme: the program's built-in pages, served under "glintmere://localhost" with the page
// policy on every HTML page.
#include "shell/gtk/engine.hpp"

namespace glintmere::shell::gtk {

// Registers the scheme on the engine's web context. Main thread, once, before any window exists.
void register_asset_scheme(Engine& engine);

}  // namespace glintmere::shell::gtk
