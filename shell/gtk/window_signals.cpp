#include "shell/gtk/window_signals.hpp"

#include "shell/gtk/window_state_sync.hpp"

namespace glintmere::shell::gtk {
namespace {

void deliver(WebWindow& web, WindowEvent::Kind kind) {
  auto core = web.engine->core.lock();
  if (!core) return;
  WindowEvent event{kind, {}};
  deliver_window_event(core, web.label, event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  auto core = web.engine->core.lock();
  if (!core) return FALSE;
  auto prevented = std::make_shared<bool>(false);
  WindowEvent event{WindowEvent::Kind::CloseRequested, [prevented] { *prevented = true; }};
  // The label is copied: the handler may act on the window, and the window on its record.
  const std::string label = web.label;
  deliver_window_event(core, label, event);
  return *prevented ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* web = static_cast<WebWindow*>(data);
  Engine& engine = *web->engine;
  const std::string label = web->label;

  forget_window_state_save(*web);
  save_window_state_now(*web);
  g_signal_handlers_disconnect_by_data(web->view, web);
  g_signal_handlers_disconnect_by_data(web->window, web);

  auto node = engine.windows.extract(label);  // `web` lives until the end of this function
  {
    std::lock_guard lock(engine.listing_mutex);
    engine.listing.erase(label);
  }
  engine.hidden_with_app.erase(label);

  if (auto core = engine.core.lock()) {
    WindowEvent event{WindowEvent::Kind::Destroyed, {}};
    deliver_window_event(core, label, event);
  }
  // The last window gone asks the program whether to end, as closing the last window does on the
  // desktops this program runs on. Not while the loop itself is ending.
  if (engine.windows.empty() && !engine.shutting_down) engine.request_exit(std::nullopt);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  web.engine->set_listed_focused(web.label, true);
  deliver(web, WindowEvent::Kind::Focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  web.engine->set_listed_focused(web.label, false);
  deliver(web, WindowEvent::Kind::Unfocused);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* configure, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  const GdkRectangle now{configure->x, configure->y, configure->width, configure->height};
  const std::optional<GdkRectangle> before = web.geometry;
  web.geometry = now;
  if (!before || before->x != now.x || before->y != now.y) deliver(web, WindowEvent::Kind::Moved);
  if (!before || before->width != now.width || before->height != now.height)
    deliver(web, WindowEvent::Kind::Resized);
  schedule_window_state_save(web);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
  schedule_window_state_save(*static_cast<WebWindow*>(data));
  return FALSE;
}

void on_show(GtkWidget*, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  web.engine->set_listed_visible(web.label, true);
  schedule_window_state_save(web);
}

void on_hide(GtkWidget*, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  web.engine->set_listed_visible(web.label, false);
  schedule_window_state_save(web);
}

}  // namespace

void connect_window_signals(WebWindow& web) {
  GtkWidget* window = GTK_WIDGET(web.window);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &web);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &web);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), &web);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), &web);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &web);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &web);
  g_signal_connect(window, "show", G_CALLBACK(on_show), &web);
  g_signal_connect(window, "hide", G_CALLBACK(on_hide), &web);
}

}  // namespace glintmere::shell::gtk
