// app_icon_floor: one GTK window titled "Glintmere icon floor". Each line on standard input names a
// PNG; the program takes the time, decodes the PNG, scales it to the largest side the X server takes
// in one request (256) and makes it the default icon and the window's, then prints "started <ms>" (wall clock, ms
// since the epoch, taken when the line arrived). The least a GTK program does for a new window icon.
#include <gtk/gtk.h>
#include <sys/time.h>

#include <cstdio>
#include <string>

namespace {

double now_ms() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) / 1000.0;
}

gboolean on_line(GIOChannel* channel, GIOCondition, gpointer window) {
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  const double started = now_ms();
  const std::string path = g_strchomp(line);
  g_free(line);
  GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (image == nullptr) {
    std::printf("error cannot read %s\n", path.c_str());
  } else {
    GdkPixbuf* icon = gdk_pixbuf_scale_simple(image, 256, 256, GDK_INTERP_BILINEAR);
    // A window shown before there was any default icon does not follow the default: it gets its own.
    gtk_window_set_default_icon(icon);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
    g_object_unref(image);
    std::printf("started %.3f\n", started);
  }
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Glintmere icon floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_line, window);
  std::printf("shown\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
