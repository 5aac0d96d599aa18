#include "platform/gtk/application_icon.hpp"

#include <gtk/gtk.h>

namespace glintmere::platform {
namespace {

// The sizes handed to the window manager: the docks choose among them, and a large one alone would
// be scaled down by each of them. GDK drops every icon from the one that no longer fits in one X
// request (262,144 words at most), so 512 (262,146 words with its size) is never among them.
constexpr int kIconSides[] = {256, 128, 64, 48, 32, 16};

GdkPixbuf* decode(std::span<const std::uint8_t> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

// The icon list every window had before the first change: the bundle's own icon.
GList* bundle_icon_list() {
  static GList* kept = [] {
    GList* list = gtk_window_get_default_icon_list();  // the pixbufs are borrowed
    for (GList* item = list; item != nullptr; item = item->next) g_object_ref(item->data);
    return list;
  }();
  return kept;
}

}  // namespace

void set_application_icon_image(std::optional<std::span<const std::uint8_t>> png) {
  GList* bundle_icon = bundle_icon_list();
  GdkPixbuf* image = png ? decode(*png) : nullptr;
  if (image == nullptr) {
    gtk_window_set_default_icon_list(bundle_icon);
    return;
  }
  GList* sizes = nullptr;
  const int width = gdk_pixbuf_get_width(image);
  for (const int side : kIconSides) {
    if (side > width) continue;
    GdkPixbuf* scaled = side == width ? GDK_PIXBUF(g_object_ref(image))
                                      : gdk_pixbuf_scale_simple(image, side, side, GDK_INTERP_HYPER);
    if (scaled != nullptr) sizes = g_list_append(sizes, scaled);
  }
  if (sizes == nullptr) sizes = g_list_append(sizes, gdk_pixbuf_scale_simple(image, 16, 16, GDK_INTERP_HYPER));
  // GTK gives the new default to every open window that has no icon of its own.
  gtk_window_set_default_icon_list(sizes);
  g_list_free_full(sizes, g_object_unref);
  g_object_unref(image);
}

}  // namespace glintmere::platform
