#include "shell/gtk/see_through.hpp"

#include "shell/gtk/engine.hpp"
#include "shell/gtk/window_buttons.hpp"
#include "shell/render_device.hpp"

namespace glintmere::shell::gtk {
namespace {

constexpr char kSeeThroughKey[] = "glintmere-see-through";
constexpr char kBackdropKey[] = "glintmere-page-backdrop";
constexpr char kFrameClass[] = "glintmere-transparent";
constexpr GdkRGBA kClear = {0, 0, 0, 0};
// What WebKit paints beneath the page of a window that is not transparent.
constexpr GdkRGBA kOpaqueWindow = {1, 1, 1, 1};

// Without a GPU, WebKit's compositing runs on Mesa's software rasterizer: the web process then loads
// and starts a GL stack and compositor threads before its first paint and holds their memory after.
// Drawing without compositing shows the same pages sooner and lighter there; with a GPU, WebKit's own
// policy stays, as it does when compositing was asked for by WebKit's own switch. The machine does not
// change under a running program, so it is looked at once.
bool compositing_wanted_here() {
  static const bool available = compositing_wanted(machine_render_devices());
  return available;
}

WebKitWebView* page_of(GtkWidget* content) {
  GtkWidget* child = GTK_IS_BIN(content) ? gtk_bin_get_child(GTK_BIN(content)) : nullptr;
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

bool screen_composited(GtkWidget* widget) { return gdk_screen_is_composited(gtk_widget_get_screen(widget)); }

// Brings the window of `content` in line with the screen as it is now: how WebKit draws the page, its
// background, and whether the frame GTK draws around the window paints its own background (a
// compositing manager blends the window through where it does not; without one, unpainted pixels
// would show black).
void follow_screen(GtkWidget* content) {
  WebKitWebView* view = page_of(content);
  if (!view || !g_object_get_data(G_OBJECT(content), kSeeThroughKey)) return;
  const bool blended = screen_composited(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  const auto drawn_without_compositing = [settings] {
    return webkit_settings_get_hardware_acceleration_policy(settings) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  };
  // Asked again after the change: WebKit keeps drawing without compositing where it cannot composite.
  if (drawn_without_compositing() && composites_page(true, blended))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  const bool page_composited = !drawn_without_compositing();

  const auto* backdrop = static_cast<const GdkRGBA*>(g_object_get_data(G_OBJECT(content), kBackdropKey));
  const GdkRGBA wanted = page_composited ? kClear : backdrop ? *backdrop : kOpaqueWindow;
  GdkRGBA now;
  webkit_web_view_get_background_color(view, &now);
  if (!gdk_rgba_equal(&now, &wanted)) webkit_web_view_set_background_color(view, &wanted);

  GtkWidget* window = gtk_widget_get_toplevel(content);
  if (!gtk_widget_is_toplevel(window)) return;
  GtkStyleContext* style = gtk_widget_get_style_context(window);
  if (blended) {
    install_window_style();
    gtk_style_context_add_class(style, kFrameClass);
  } else {
    gtk_style_context_remove_class(style, kFrameClass);
  }
  gtk_widget_queue_draw(window);
}

void composited_changed(GdkScreen*, gpointer content) { follow_screen(GTK_WIDGET(content)); }

// Runs before anything else the content view draws, the layers beneath the page included: where
// nothing blends the window, what no layer covers is white, as beneath an opaque window's page.
gboolean draw_opaque_ground(GtkWidget* content, cairo_t* cr, gpointer) {
  if (screen_composited(content) || !gtk_cairo_should_draw_window(cr, gtk_widget_get_window(content))) return FALSE;
  // The content view's own area only: the frame GTK draws around the window paints the rest.
  cairo_save(cr);
  gdk_cairo_set_source_rgba(cr, &kOpaqueWindow);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(content), gtk_widget_get_allocated_height(content));
  cairo_fill(cr);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace

bool composites_page(bool transparent, bool composited) {
  // A transparent page over a compositing manager is composited even without a GPU: drawn without
  // compositing, it could not be see-through.
  return compositing_wanted_here() || (transparent && composited);
}

void make_see_through(WebWindow& web) {
  GtkWidget* window = GTK_WIDGET(web.window);
  // An RGBA visual is what lets the desktop show through; without one (no compositing visual on this
  // screen) the window stays opaque rather than failing. A window drawn wholly opaque looks the same
  // in either visual, so the visual stays when a compositing manager comes or goes.
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  g_object_set_data(G_OBJECT(web.layers), kSeeThroughKey, GINT_TO_POINTER(1));
  g_signal_connect(web.layers, "draw", G_CALLBACK(draw_opaque_ground), nullptr);
  // Disconnected when the content view goes.
  g_signal_connect_object(screen, "composited-changed", G_CALLBACK(composited_changed), web.layers,
                          static_cast<GConnectFlags>(0));
  follow_screen(web.layers);
}

void set_page_backdrop(GtkWidget* content, std::optional<GdkRGBA> colour) {
  if (colour) {
    colour->alpha = 1;
    g_object_set_data_full(G_OBJECT(content), kBackdropKey, gdk_rgba_copy(&*colour),
                           reinterpret_cast<GDestroyNotify>(gdk_rgba_free));
  } else {
    g_object_set_data(G_OBJECT(content), kBackdropKey, nullptr);
  }
  follow_screen(content);
}

}  // namespace glintmere::shell::gtk
