#include "shell/gtk/window_icon.hpp"

#include <gtk/gtk.h>

namespace glintmere::shell::gtk {

void set_default_window_icon(const Image& image) {
  const std::size_t expected = std::size_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || image.rgba.size() != expected) return;
  // GdkPixbuf's RGBA with alpha is straight (not premultiplied), the same layout as the context's.
  GBytes* pixels = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                              static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(pixels);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

}  // namespace glintmere::shell::gtk
