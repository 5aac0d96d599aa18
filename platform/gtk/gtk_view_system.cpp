#include "platform/gtk/gtk_view_system.hpp"

#include <gtk/gtk.h>

#include "platform/gtk/visual_effect_layer.hpp"

namespace glintmere::platform {
namespace {

// A view is a widget, or a layer that a widget (its content view) draws beneath its children. A
// widget's own tag is never set: only layers carry tags here.
std::optional<shell::NativeView> view_with_tag(shell::NativeView view, int tag) {
  if (!view.handle || is_visual_effect_layer(view.handle) || !GTK_IS_WIDGET(view.handle)) return std::nullopt;
  GtkWidget* widget = GTK_WIDGET(view.handle);
  if (VisualEffectLayer* layer = layer_with_tag(widget, tag)) return shell::NativeView{layer};
  std::optional<shell::NativeView> found;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next)
      found = view_with_tag(shell::NativeView{child->data}, tag);
    g_list_free(children);
  }
  return found;
}

void remove_from_superview(shell::NativeView view) {
  if (!view.handle) return;
  if (is_visual_effect_layer(view.handle)) {
    remove_visual_effect_layer(static_cast<VisualEffectLayer*>(view.handle));
    return;
  }
  if (!GTK_IS_WIDGET(view.handle)) return;
  GtkWidget* widget = GTK_WIDGET(view.handle);
  // The container holds the only reference: the view is destroyed with its removal.
  if (GtkWidget* parent = gtk_widget_get_parent(widget); parent && GTK_IS_CONTAINER(parent))
    gtk_container_remove(GTK_CONTAINER(parent), widget);
}

std::expected<void, std::string> add_visual_effect_view(shell::NativeView content, const VisualEffectView& spec) {
  if (!content.handle || is_visual_effect_layer(content.handle) || !GTK_IS_WIDGET(content.handle))
    return std::unexpected("the content view is not a widget");
  add_visual_effect_layer(GTK_WIDGET(content.handle), spec);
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
