#pragma once
// The GTK form of a visual-effect view: a layer that paints its material's tint with alpha over the
// transparent window beneath the page, so the desktop shows through it wherever a compositing manager
// blends the window; where the window manager offers blur behind windows (KWin's
// _KDE_NET_WM_BLUR_BEHIND_REGION) it asks for it over the layer. Without a compositing manager the tint
// is painted opaque, so the window stays a solid colour.
#include <gtk/gtk.h>

#include "platform/view_system.hpp"

namespace glintmere::platform {

// A new, not yet shown layer for `spec`, with the spec's tag. Its only reference is floating: the
// container it is added to owns it.
GtkWidget* make_visual_effect_layer(const VisualEffectView& spec);

// The tag a view was given (a layer's), or 0.
int view_tag(GtkWidget* widget);

// What a layer paints: red, green, blue and alpha, each 0 to 1.
struct Tint {
  double red, green, blue, alpha;
};

// The tint of a material in a window that is active or not, over a compositing manager or not.
Tint material_tint(int material, bool window_active, bool composited);

}  // namespace glintmere::platform
