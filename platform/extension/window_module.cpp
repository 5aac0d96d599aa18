// The share tool's window module (see window_host.hpp): its view and its error alert, in GTK.
#include <gtk/gtk.h>

#include <cmath>

#include "platform/extension/window_host.hpp"

namespace glintmere::platform::extension {
namespace {

int points(double value) { return static_cast<int>(std::lround(value)); }

GtkWidget* indicator_widget(const ProgressIndicator& indicator) {
  if (indicator.style == ProgressIndicator::Style::Spinning) {
    GtkWidget* spinner = gtk_spinner_new();
    if (indicator.animating) gtk_spinner_start(GTK_SPINNER(spinner));
    return spinner;
  }
  GtkWidget* bar = gtk_progress_bar_new();
  if (indicator.animating) {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
    g_timeout_add_full(G_PRIORITY_DEFAULT, 100,
                       [](gpointer data) -> gboolean {
                         gtk_progress_bar_pulse(GTK_PROGRESS_BAR(data));
                         return G_SOURCE_CONTINUE;
                       },
                       g_object_ref(bar), g_object_unref);
  }
  return bar;
}

bool open_display() { return gtk_init_check(nullptr, nullptr); }

void* show_view(const View* described, Size content_size, const char* title) {
  const View& view = *described;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);

  // GTK places children from the top left; the view's frames count from the bottom left.
  GtkWidget* content = gtk_fixed_new();
  const double height = view.frame.height;
  gtk_widget_set_size_request(content, points(content_size.width), points(content_size.height));
  for (const ProgressIndicator& indicator : view.progress_indicators) {
    GtkWidget* widget = indicator_widget(indicator);
    gtk_widget_set_size_request(widget, points(indicator.frame.width), points(indicator.frame.height));
    gtk_fixed_put(GTK_FIXED(content), widget, points(indicator.frame.x),
                  points(height - indicator.frame.y - indicator.frame.height));
  }
  gtk_container_add(GTK_CONTAINER(window), content);
  gtk_widget_show_all(window);
  return window;
}

void close_window(void* window) { gtk_widget_destroy(static_cast<GtkWidget*>(window)); }

void run_error_alert(const char* message, const char* title) {
  GtkWidget* alert = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message);
  gtk_window_set_title(GTK_WINDOW(alert), title);
  gtk_window_set_icon_name(GTK_WINDOW(alert), "com.glintmere.desktop");
  gtk_window_set_position(GTK_WINDOW(alert), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(alert), TRUE);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(alert, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer data) {
                     g_main_loop_quit(static_cast<GMainLoop*>(data));
                   }),
                   loop);
  gtk_window_present(GTK_WINDOW(alert));
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  gtk_widget_destroy(alert);
}

constexpr WindowHost kHost{open_display, show_view, close_window, run_error_alert};

}  // namespace
}  // namespace glintmere::platform::extension

extern "C" __attribute__((visibility("default"))) const glintmere::platform::extension::WindowHost*
glintmere_window_host() {
  return &glintmere::platform::extension::kHost;
}
