#pragma once
// The web view's downloads reported to the download handler of the window that started them: the
// destination decision as a requested download, and its end (from WebKit's finish and failure
// signals) as a finished one.
#include "shell/gtk/engine.hpp"

namespace glintmere::shell::gtk {

// Connects the web context's downloads to the windows' handlers. Once, on the main thread.
void connect_downloads(Engine& engine);

}  // namespace glintmere::shell::gtk
