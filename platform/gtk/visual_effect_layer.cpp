#include "platform/gtk/visual_effect_layer.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <cmath>

namespace glintmere::platform {
namespace {

constexpr char kTagKey[] = "glintmere-view-tag";
constexpr char kSpecKey[] = "glintmere-visual-effect";
constexpr char kBlurProperty[] = "_KDE_NET_WM_BLUR_BEHIND_REGION";

const VisualEffectView& spec_of(GtkWidget* layer) {
  return *static_cast<const VisualEffectView*>(g_object_get_data(G_OBJECT(layer), kSpecKey));
}

// Whether the desktop can show through the window: a compositing manager blends it, and it has the
// alpha visual that asks for that.
bool window_is_see_through(GtkWidget* layer) {
  GdkScreen* screen = gtk_widget_get_screen(layer);
  GtkWidget* toplevel = gtk_widget_get_toplevel(layer);
  if (!gdk_screen_is_composited(screen) || !gtk_widget_is_toplevel(toplevel)) return false;
  GdkVisual* visual = gtk_widget_get_visual(toplevel);
  return visual != nullptr && visual == gdk_screen_get_rgba_visual(screen);
}

bool window_is_active(GtkWidget* layer, int state) {
  switch (state) {
    case kStateActive: return true;
    case kStateInactive: return false;
    default: return (gtk_widget_get_state_flags(layer) & GTK_STATE_FLAG_BACKDROP) == 0;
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

gboolean draw(GtkWidget* layer, cairo_t* cr, gpointer) {
  const VisualEffectView& spec = spec_of(layer);
  const Tint tint = material_tint(spec.material, window_is_active(layer, spec.state), window_is_see_through(layer));
  cairo_save(cr);
  cairo_set_source_rgba(cr, tint.red, tint.green, tint.blue, tint.alpha);
  if (spec.corner_radius > 0) {
    rounded_rectangle(cr, gtk_widget_get_allocated_width(layer), gtk_widget_get_allocated_height(layer),
                      spec.corner_radius);
    cairo_fill(cr);
  } else {
    cairo_paint(cr);
  }
  cairo_restore(cr);
  return FALSE;
}

void state_changed(GtkWidget* layer, GtkStateFlags, gpointer) { gtk_widget_queue_draw(layer); }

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

// The toplevel's X window and display, when the layer is realized on X11.
bool x_window_of(GtkWidget* layer, Display** display, Window* window) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(layer);
  GdkWindow* gdk_window = gtk_widget_is_toplevel(toplevel) ? gtk_widget_get_window(toplevel) : nullptr;
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return false;
  *display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk_window));
  *window = GDK_WINDOW_XID(gdk_window);
  return true;
}

constexpr char kBlurAtomKey[] = "glintmere-blur-atom";

// Asks for blur behind the layer's area (x, y, width, height in the window) with the atom found at
// realization.
void set_blur_region(GtkWidget* layer) {
  const auto atom = static_cast<Atom>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(layer), kBlurAtomKey)));
  Display* display = nullptr;
  Window window = 0;
  if (atom == None || !x_window_of(layer, &display, &window)) return;
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(layer, gtk_widget_get_toplevel(layer), 0, 0, &x, &y);
  const int scale = gtk_widget_get_scale_factor(layer);
  const long region[4] = {x * scale, y * scale, gtk_widget_get_allocated_width(layer) * scale,
                          gtk_widget_get_allocated_height(layer) * scale};
  XChangeProperty(display, window, atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(region), 4);
}

void realized(GtkWidget* layer, gpointer) {
  Display* display = nullptr;
  Window window = 0;
  if (spec_of(layer).blending_mode != kBlendingBehindWindow || !x_window_of(layer, &display, &window)) return;
  const Atom atom = offered_blur(display);
  g_object_set_data(G_OBJECT(layer), kBlurAtomKey, GSIZE_TO_POINTER(atom));
  set_blur_region(layer);
}

void unrealized(GtkWidget* layer, gpointer) {
  const auto atom = static_cast<Atom>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(layer), kBlurAtomKey)));
  Display* display = nullptr;
  Window window = 0;
  if (atom != None && x_window_of(layer, &display, &window)) XDeleteProperty(display, window, atom);
  g_object_set_data(G_OBJECT(layer), kBlurAtomKey, nullptr);
}

void allocated(GtkWidget* layer, GdkRectangle*, gpointer) {
  if (gtk_widget_get_realized(layer)) set_blur_region(layer);
}
#else
void realized(GtkWidget*, gpointer) {}
void unrealized(GtkWidget*, gpointer) {}
void allocated(GtkWidget*, GdkRectangle*, gpointer) {}
#endif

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

int view_tag(GtkWidget* widget) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kTagKey)); }

GtkWidget* make_visual_effect_layer(const VisualEffectView& spec) {
  GtkWidget* layer = gtk_drawing_area_new();
  g_object_set_data(G_OBJECT(layer), kTagKey, GINT_TO_POINTER(spec.tag));
  g_object_set_data_full(G_OBJECT(layer), kSpecKey, new VisualEffectView(spec),
                         [](gpointer data) { delete static_cast<VisualEffectView*>(data); });
  // Fills what holds it, and follows it as it is resized, in whichever of the two ways the mask asks.
  const bool width = (spec.autoresizing_mask & 2u) != 0;
  const bool height = (spec.autoresizing_mask & 16u) != 0;
  gtk_widget_set_halign(layer, width ? GTK_ALIGN_FILL : GTK_ALIGN_START);
  gtk_widget_set_valign(layer, height ? GTK_ALIGN_FILL : GTK_ALIGN_START);
  gtk_widget_set_can_focus(layer, FALSE);
  g_signal_connect(layer, "draw", G_CALLBACK(draw), nullptr);
  g_signal_connect(layer, "state-flags-changed", G_CALLBACK(state_changed), nullptr);
  g_signal_connect(layer, "realize", G_CALLBACK(realized), nullptr);
  g_signal_connect(layer, "unrealize", G_CALLBACK(unrealized), nullptr);
  g_signal_connect(layer, "size-allocate", G_CALLBACK(allocated), nullptr);
  return layer;
}

}  // namespace glintmere::platform
