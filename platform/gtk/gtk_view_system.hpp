#pragma once
// The view calls on the GTK engine's native views (GtkWidget*): a content view is a GtkOverlay, a
// visual-effect view a translucent layer in it (visual_effect_layer.hpp).
#include "platform/view_system.hpp"

namespace glintmere::platform {

ViewSystem gtk_view_system();

}  // namespace glintmere::platform
