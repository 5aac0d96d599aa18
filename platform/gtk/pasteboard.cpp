#include "platform/gtk/pasteboard.hpp"

#include <gtk/gtk.h>

#include <cstring>

namespace glintmere::platform {
namespace {

void give_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer owner) {
  const auto* text = static_cast<const gchar*>(owner);
  gtk_selection_data_set_text(selection, text, static_cast<gint>(std::strlen(text)));
}

void forget_text(GtkClipboard*, gpointer owner) { g_free(owner); }

}  // namespace

bool set_pasteboard_string(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return false;
  gtk_clipboard_clear(clipboard);

  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  gchar* owned = g_strndup(text.data(), text.size());
  // Once taken, GTK frees `owned` through forget_text when the clipboard lets the text go; when the
  // clipboard refuses, nothing was taken and it is freed here.
  const gboolean taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), give_text,
                                                     forget_text, owned);
  if (!taken) {
    g_free(owned);
    gtk_target_table_free(targets, count);
    return false;
  }
  // Every text form may be kept by a clipboard manager; storing at once keeps the code for the
  // person even when the program ends before they paste it.
  gtk_clipboard_set_can_store(clipboard, targets, count);
  gtk_target_table_free(targets, count);
  gtk_clipboard_store(clipboard);
  return true;
}

}  // namespace glintmere::platform
