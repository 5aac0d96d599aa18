#include "platform/gtk/gtk_view_system.hpp"

#include <gtk/gtk.h>

#include "platform/gtk/visual_effect_layer.hpp"

namespace glintmere::platform {
namespace {

struct Search {
  int tag;
  GtkWidget* found = nullptr;
};

void search_children(GtkWidget* widget, gpointer data);

void search(GtkWidget* widget, Search& state) {
  if (state.found) return;
  if (view_tag(widget) == state.tag) {
    state.found = widget;
    return;
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_foreach(GTK_CONTAINER(widget), search_children, &state);
}

void search_children(GtkWidget* widget, gpointer data) { search(widget, *static_cast<Search*>(data)); }

std::optional<shell::NativeView> view_with_tag(shell::NativeView view, int tag) {
  if (!view.handle || !GTK_IS_WIDGET(view.handle)) return std::nullopt;
  Search state{tag};
  search(GTK_WIDGET(view.handle), state);
  if (!state.found) return std::nullopt;
  return shell::NativeView{state.found};
}

void remove_from_superview(shell::NativeView view) {
  if (!view.handle || !GTK_IS_WIDGET(view.handle)) return;
  GtkWidget* widget = GTK_WIDGET(view.handle);
  GtkWidget* parent = gtk_widget_get_parent(widget);
  // The container holds the only reference: the view is destroyed with its removal.
  if (parent && GTK_IS_CONTAINER(parent)) gtk_container_remove(GTK_CONTAINER(parent), widget);
}

std::expected<void, std::string> add_visual_effect_view(shell::NativeView content, const VisualEffectView& spec) {
  if (!content.handle || !GTK_IS_OVERLAY(content.handle)) return std::unexpected("the content view holds no layers");
  GtkOverlay* overlay = GTK_OVERLAY(content.handle);
  GtkWidget* layer = make_visual_effect_layer(spec);
  gtk_overlay_add_overlay(overlay, layer);
  // Below every other layer; the overlay's base, drawn first of all, is an empty box.
  gtk_overlay_reorder_overlay(overlay, layer, 0);
  gtk_overlay_set_overlay_pass_through(overlay, layer, TRUE);
  gtk_widget_show(layer);
  return {};
}

}  // namespace

ViewSystem gtk_view_system() {
  return ViewSystem{
      .view_with_tag = view_with_tag,
      .remove_from_superview = remove_from_superview,
      .add_visual_effect_view = add_visual_effect_view,
  };
}

}  // namespace glintmere::platform
