#include "platform/gtk/visual_effect_layer.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "shell/gtk/see_through.hpp"

namespace glintmere::platform {

struct VisualEffectLayer {
  VisualEffectView spec;
  GtkWidget* content = nullptr;
};

namespace {

constexpr char kLayersKey[] = "glintmere-visual-effect-layers";
constexpr char kBlurProperty[] = "_KDE_NET_WM_BLUR_BEHIND_REGION";

// A content view's layers, back to front, with the signal handlers that draw them.
struct Layers {
  std::vector<std::unique_ptr<VisualEffectLayer>> stack;
  gulong draw = 0, state = 0, realize = 0, allocate = 0;
};

// Every layer that exists, so a handle can be told from a widget. Main thread only.
std::set<const void*>& live_layers() {
  static std::set<const void*> layers;
  return layers;
}

Layers* layers_of(GtkWidget* content) { return static_cast<Layers*>(g_object_get_data(G_OBJECT(content), kLayersKey)); }

// Whether the desktop can show through the window: a compositing manager blends it, and it has the
// alpha visual that asks for that.
bool window_is_see_through(GtkWidget* content) {
  GdkScreen* screen = gtk_widget_get_screen(content);
  GtkWidget* toplevel = gtk_widget_get_toplevel(content);
  if (!gdk_screen_is_composited(screen) || !gtk_widget_is_toplevel(toplevel)) return false;
  GdkVisual* visual = gtk_widget_get_visual(toplevel);
  return visual != nullptr && visual == gdk_screen_get_rgba_visual(screen);
}

bool window_is_active(GtkWidget* content, int state) {
  switch (state) {
    case kStateActive: return true;
    case kStateInactive: return false;
    default: return (gtk_widget_get_state_flags(content) & GTK_STATE_FLAG_BACKDROP) == 0;
  }
}

void rounded_rectangle(cairo_t* cr, double width, double height, double radius) {
  radius = std::fmin(radius, std::fmin(width, height) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, width - radius, radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, width - radius, height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, radius, height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Runs before the content view draws its children: the layers lie beneath all of them.
gboolean draw_layers(GtkWidget* content, cairo_t* cr, gpointer) {
  Layers* layers = layers_of(content);
  // The content view is drawn once for the window it paints in and once more for each window of its
  // own (the overlay's children have theirs); the layers belong under everything, in the first only.
  if (!layers || !gtk_cairo_should_draw_window(cr, gtk_widget_get_window(content))) return FALSE;
  const bool see_through = window_is_see_through(content);
  const double width = gtk_widget_get_allocated_width(content), height = gtk_widget_get_allocated_height(content);
  for (const auto& layer : layers->stack) {
    const VisualEffectView& spec = layer->spec;
    const Tint tint = material_tint(spec.material, window_is_active(content, spec.state), see_through);
    cairo_save(cr);
    cairo_set_source_rgba(cr, tint.red, tint.green, tint.blue, tint.alpha);
    if (spec.corner_radius > 0) {
      rounded_rectangle(cr, width, height, spec.corner_radius);
      cairo_fill(cr);
    } else {
      cairo_paint(cr);
    }
    cairo_restore(cr);
  }
  return FALSE;
}

void state_changed(GtkWidget* content, GtkStateFlags, gpointer) { gtk_widget_queue_draw(content); }

#ifdef GDK_WINDOWING_X11
// KWin announces the blur it offers by a property of that name on the root window.
Atom offered_blur(Display* display) {
  const Atom atom = XInternAtom(display, kBlurProperty, True);
  if (atom == None) return None;
  int count = 0;
  Atom* properties = XListProperties(display, DefaultRootWindow(display), &count);
  bool offered = false;
  for (int i = 0; i < count && !offered; ++i) offered = properties[i] == atom;
  if (properties) XFree(properties);
  return offered ? atom : None;
}

// Asks for blur behind the content view's area (x, y, width, height in the window) while one of its
// layers blends with what is behind the window, and takes the request back when none does.
void update_blur(GtkWidget* content) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(content);
  GdkWindow* window = gtk_widget_is_toplevel(toplevel) ? gtk_widget_get_window(toplevel) : nullptr;
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window));
  const Atom atom = offered_blur(display);
  if (atom == None) return;
  const Layers* layers = layers_of(content);
  const bool wanted = layers && std::ranges::any_of(layers->stack, [](const auto& layer) {
                        return layer->spec.blending_mode == kBlendingBehindWindow;
                      });
  if (!wanted) {
    XDeleteProperty(display, GDK_WINDOW_XID(window), atom);
    return;
  }
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(content, toplevel, 0, 0, &x, &y);
  const int scale = gtk_widget_get_scale_factor(content);
  const long region[4] = {x * scale, y * scale, gtk_widget_get_allocated_width(content) * scale,
                          gtk_widget_get_allocated_height(content) * scale};
  XChangeProperty(display, GDK_WINDOW_XID(window), atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(region), 4);
}
#else
void update_blur(GtkWidget*) {}
#endif

void realized(GtkWidget* content, gpointer) { update_blur(content); }
void allocated(GtkWidget* content, GdkRectangle*, gpointer) {
  if (gtk_widget_get_realized(content)) update_blur(content);
}

void free_layers(gpointer data) {
  auto* layers = static_cast<Layers*>(data);
  for (const auto& layer : layers->stack) live_layers().erase(layer.get());
  delete layers;
}

Layers& ensure_layers(GtkWidget* content) {
  if (Layers* layers = layers_of(content)) return *layers;
  auto* layers = new Layers;
  g_object_set_data_full(G_OBJECT(content), kLayersKey, layers, free_layers);
  layers->draw = g_signal_connect(content, "draw", G_CALLBACK(draw_layers), nullptr);
  layers->state = g_signal_connect(content, "state-flags-changed", G_CALLBACK(state_changed), nullptr);
  layers->realize = g_signal_connect(content, "realize", G_CALLBACK(realized), nullptr);
  layers->allocate = g_signal_connect(content, "size-allocate", G_CALLBACK(allocated), nullptr);
  return *layers;
}

// What the page is drawn over where it cannot be see-through: the frontmost layer, opaque.
void report_backdrop(GtkWidget* content) {
  const Layers* layers = layers_of(content);
  if (!layers || layers->stack.empty()) {
    shell::gtk::set_page_backdrop(content, std::nullopt);
    return;
  }
  const Tint tint = material_tint(layers->stack.back()->spec.material, true, false);
  shell::gtk::set_page_backdrop(content, GdkRGBA{tint.red, tint.green, tint.blue, tint.alpha});
}

}  // namespace

Tint material_tint(int material, bool window_active, bool composited) {
  Tint tint = material == kMaterialHudWindow ? Tint{0.11, 0.11, 0.12, 0.62}
              : material == kMaterialPopover ? Tint{0.96, 0.96, 0.97, 0.66}
                                             : Tint{0.50, 0.50, 0.52, 0.66};
  // An inactive window's material lets less of the desktop through, as the system's own does.
  if (!window_active) tint.alpha += (1 - tint.alpha) / 2;
  if (!composited) tint.alpha = 1;
  return tint;
}

VisualEffectLayer* add_visual_effect_layer(GtkWidget* content, const VisualEffectView& spec) {
  Layers& layers = ensure_layers(content);
  auto layer = std::make_unique<VisualEffectLayer>(VisualEffectLayer{spec, content});
  VisualEffectLayer* added = layer.get();
  layers.stack.insert(layers.stack.begin(), std::move(layer));
  live_layers().insert(added);
  update_blur(content);
  report_backdrop(content);
  gtk_widget_queue_draw(content);
  return added;
}

VisualEffectLayer* layer_with_tag(GtkWidget* content, int tag) {
  Layers* layers = layers_of(content);
  if (!layers) return nullptr;
  for (auto it = layers->stack.rbegin(); it != layers->stack.rend(); ++it)
    if ((*it)->spec.tag == tag) return it->get();
  return nullptr;
}

bool is_visual_effect_layer(const void* handle) { return live_layers().contains(handle); }

void remove_visual_effect_layer(VisualEffectLayer* layer) {
  if (!is_visual_effect_layer(layer)) return;
  GtkWidget* content = layer->content;
  Layers* layers = layers_of(content);
  live_layers().erase(layer);
  std::erase_if(layers->stack, [layer](const auto& each) { return each.get() == layer; });
  update_blur(content);
  report_backdrop(content);
  gtk_widget_queue_draw(content);
}

}  // namespace glintmere::platform
