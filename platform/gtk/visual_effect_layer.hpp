#pragma once
// The GTK form of a visual-effect view: a layer that the content view (the GtkOverlay holding the web
// view) paints beneath its children, in its material's tint with alpha, so that the desktop shows
// through the transparent page wherever a compositing manager blends the window. Where the window
// manager offers blur behind windows (KWin's _KDE_NET_WM_BLUR_BEHIND_REGION) the window asks for it
// over the layer. Without a compositing manager the tint is painted opaque, and the page itself is
// drawn over the frontmost layer's colour (shell/gtk/see_through.hpp): the window stays solid.
//
// A layer is drawn by its content view rather than being a widget of its own: a web view that sits
// in a window of its own above sibling windows is not reliably repainted by WebKit when that window
// moves, while beneath its parent's drawing it always is.
#include <gtk/gtk.h>

#include <optional>

#include "platform/view_system.hpp"

namespace glintmere::platform {

struct VisualEffectLayer;

// Adds a layer for `spec` to `content`, beneath every layer it already draws.
VisualEffectLayer* add_visual_effect_layer(GtkWidget* content, const VisualEffectView& spec);

// The first layer of `content`, front to back, tagged `tag`.
VisualEffectLayer* layer_with_tag(GtkWidget* content, int tag);

// True when `handle` is a layer that exists (one add_visual_effect_layer made and nothing removed).
bool is_visual_effect_layer(const void* handle);

// Takes the layer out of the content view that draws it; the layer is gone afterwards.
void remove_visual_effect_layer(VisualEffectLayer* layer);

// What a layer paints: red, green, blue and alpha, each 0 to 1.
struct Tint {
  double red, green, blue, alpha;
};

// The tint of a material in a window that is active or not, over a compositing manager or not.
Tint material_tint(int material, bool window_active, bool composited);

}  // namespace glintmere::platform
