#include "platform/extension/host_window.hpp"

#include <gtk/gtk.h>

#include <cmath>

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

}  // namespace

GtkWidget* show_view_window(const View& view, Size content_size, const std::string& title) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_icon_name(GTK_WINDOW(window), "com.glintmere.desktop");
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

void run_error_alert(const std::string& message, const std::string& title) {
  GtkWidget* alert =
      gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(alert), title.c_str());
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

}  // namespace glintmere::platform::extension
