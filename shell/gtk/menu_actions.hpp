#pragma once
// What the standard menu items do, and how an accelerator reads for GTK.
#include <optional>

#include "shell/gtk/engine.hpp"
#include "shell/menu.hpp"

namespace glintmere::shell::gtk {

// Performs a standard item for the window it came from (the focused one). Main thread.
void perform_predefined(Engine& engine, WebWindow* source, PredefinedKind kind);

// Whether the item has a job on this desktop (Services and Hide Others have none here).
bool predefined_available(PredefinedKind kind);

struct GtkAccelerator {
  guint keyval = 0;
  GdkModifierType modifiers{};
};
std::optional<GtkAccelerator> to_gtk(const Accelerator& accelerator);

}  // namespace glintmere::shell::gtk
