#include "shell/gtk/window_buttons.hpp"

#include <cmath>

namespace glintmere::shell::gtk {
namespace {

constexpr int kDiameter = 12;
constexpr int kSpacing = 8;

// Scoped by class names no theme uses, so the provider can serve the whole screen without touching
// any other widget. Application priority puts it above the theme's button rules.
constexpr char kStyle[] = R"css(
button.glintmere-window-button {
  min-width: 12px; min-height: 12px; padding: 0; margin: 0;
  border-radius: 6px; border: 1px solid rgba(0, 0, 0, 0.18);
  box-shadow: none; background-image: none; outline: none;
}
button.glintmere-window-button.close { background-color: #ff5f57; }
button.glintmere-window-button.minimize { background-color: #febc2e; }
button.glintmere-window-button.maximize { background-color: #28c840; }
button.glintmere-window-button.close:hover { background-color: #e0443e; }
button.glintmere-window-button.minimize:hover { background-color: #dea123; }
button.glintmere-window-button.maximize:hover { background-color: #1aab29; }
button.glintmere-window-button:backdrop { background-color: #d6d6d6; border-color: rgba(0, 0, 0, 0.12); }
window.glintmere-transparent decoration { background: none; }
.titlebar.glintmere-no-title-bar {
  min-height: 0; padding: 0; margin: 0; border: none; background: none; box-shadow: none;
}
)css";

}  // namespace

void install_window_style() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

namespace {

GtkWidget* make_button(const char* role, const char* tooltip, GCallback on_click, GtkWindow* window) {
  GtkWidget* button = gtk_button_new();
  GtkStyleContext* style = gtk_widget_get_style_context(button);
  gtk_style_context_add_class(style, "glintmere-window-button");
  gtk_style_context_add_class(style, role);
  gtk_widget_set_size_request(button, kDiameter, kDiameter);
  gtk_widget_set_can_focus(button, FALSE);
  gtk_widget_set_tooltip_text(button, tooltip);
  if (AtkObject* accessible = gtk_widget_get_accessible(button)) atk_object_set_name(accessible, tooltip);
  g_signal_connect_swapped(button, "clicked", on_click, window);
  return button;
}

void toggle_maximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

}  // namespace

GtkWidget* make_window_buttons(GtkWindow* window, LogicalPosition position) {
  install_window_style();
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing);
  gtk_box_pack_start(GTK_BOX(row), make_button("close", "Close", G_CALLBACK(gtk_window_close), window), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), make_button("minimize", "Minimise", G_CALLBACK(gtk_window_iconify), window),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), make_button("maximize", "Zoom", G_CALLBACK(toggle_maximized), window), FALSE,
                     FALSE, 0);
  // The overlay places its children by alignment and margins: pinned to the top-left corner, the
  // margins are the position.
  gtk_widget_set_halign(row, GTK_ALIGN_START);
  gtk_widget_set_valign(row, GTK_ALIGN_START);
  gtk_widget_set_margin_start(row, static_cast<int>(std::lround(position.x)));
  gtk_widget_set_margin_top(row, static_cast<int>(std::lround(position.y)));
  return row;
}

}  // namespace glintmere::shell::gtk
