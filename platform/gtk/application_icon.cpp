#include "platform/gtk/application_icon.hpp"

#include <gtk/gtk.h>

#include "platform/dock.hpp"

namespace glintmere::platform {
namespace {

// The sizes handed to the window manager when no ready-made ones come with the image: the docks
// choose among them, and a large one alone would be scaled down by each of them. GDK drops every icon
// from the one that no longer fits in one X request (262,144 words at most), so 512 (262,146 words
// with its size) is never among them.
constexpr int kIconSides[] = {256, 128, 64, 48, 32, 16};
constexpr int kLargestSide = kIconSides[0];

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

bool has_side(GList* list, int side) {
  for (GList* item = list; item != nullptr; item = item->next)
    if (gdk_pixbuf_get_width(GDK_PIXBUF(item->data)) == side) return true;
  return false;
}

// `list` with the standard sides it lacks, scaled from `source` (the largest image there is). The
// reduction filter averages each pixel's whole area, which at these ratios looks as good as the
// slowest one at a fraction of its cost.
GList* add_scaled_sides(GList* list, GdkPixbuf* source) {
  const int width = gdk_pixbuf_get_width(source);
  for (const int side : kIconSides) {
    if (side > width || has_side(list, side)) continue;
    GdkPixbuf* scaled = side == width ? GDK_PIXBUF(g_object_ref(source))
                                      : gdk_pixbuf_scale_simple(source, side, side, GDK_INTERP_BILINEAR);
    if (scaled != nullptr) list = g_list_append(list, scaled);
  }
  if (list == nullptr) list = g_list_append(list, gdk_pixbuf_scale_simple(source, 16, 16, GDK_INTERP_BILINEAR));
  return list;
}

// The ready-made sizes that decode to square images the X server takes, with the smaller standard
// sides made from the largest of them; none when none decodes.
GList* ready_sizes(std::span<const std::span<const std::uint8_t>> sizes) {
  GList* list = nullptr;
  GdkPixbuf* largest = nullptr;
  for (const auto png : sizes) {
    GdkPixbuf* image = decode(png);
    if (image == nullptr) continue;
    const int width = gdk_pixbuf_get_width(image);
    if (width != gdk_pixbuf_get_height(image) || width > kLargestSide || has_side(list, width)) {
      g_object_unref(image);
      continue;
    }
    list = g_list_append(list, image);
    if (largest == nullptr || width > gdk_pixbuf_get_width(largest)) largest = image;
  }
  return largest == nullptr ? nullptr : add_scaled_sides(list, largest);
}

// The window icon sizes scaled from `png`.
GList* scaled_sizes(std::span<const std::uint8_t> png) {
  GdkPixbuf* image = decode(png);
  if (image == nullptr) return nullptr;
  GList* list = add_scaled_sides(nullptr, image);
  g_object_unref(image);
  return list;
}

}  // namespace

void set_application_icon_image(std::optional<std::span<const std::uint8_t>> png,
                                 std::span<const std::span<const std::uint8_t>> sizes) {
  GList* bundle_icon = bundle_icon_list();
  GList* icons = nullptr;
  if (png) {
    icons = ready_sizes(sizes);
    if (icons == nullptr) icons = scaled_sizes(*png);
  }
  if (icons == nullptr) {
    gtk_window_set_default_icon_list(bundle_icon);
    set_dock_application_icon(std::nullopt);
    return;
  }
  // GTK gives the new default to every open window that has no icon of its own.
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
  set_dock_application_icon(png);
}

}  // namespace glintmere::platform
