#include "shell/gtk/window_state_sync.hpp"

#include <vector>

#include "shell/runtime/failure_line.hpp"
#include "shell/window_state/window_fit.hpp"
#include "shell/window_state/window_state_store.hpp"

namespace glintmere::shell::gtk {
namespace {

constexpr guint kSaveDelayMs = 400;

WindowStateStore* store_for(const WebWindow& web) {
  auto core = web.engine->core.lock();
  if (!core || !core->window_state || !core->window_state->tracks(web.label)) return nullptr;
  return core->window_state.get();
}

WindowState capture(const WebWindow& web) {
  GtkWindow* window = web.window;
  WindowState state;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  const GdkWindowState flags = surface ? gdk_window_get_state(surface) : GdkWindowState(0);
  const bool maximized = gtk_window_is_maximized(window);
  const bool fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  const bool visible = gtk_widget_get_visible(GTK_WIDGET(window));
  state.maximized = maximized;
  state.fullscreen = fullscreen;
  state.visible = visible;
  state.decorated = gtk_window_get_decorated(window) != FALSE;
  // Size and position are the normal geometry: a maximized, full-screen, minimised or hidden window
  // reports the screen's or nothing useful, and the store keeps the last normal values instead.
  const bool iconified = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (visible && surface && !maximized && !fullscreen && !iconified) {
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    if (width > 0 && height > 0)
      state.size = WindowState::Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    state.position = WindowState::Position{x, y};
  }
  return state;
}

std::vector<WorkArea> work_areas(const WebWindow& web) {
  std::vector<WorkArea> areas;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(web.window));
  const int count = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    areas.push_back(WorkArea{area.x, area.y, area.width, area.height});
  }
  return areas;
}

}  // namespace

void restore_window_state(WebWindow& web, bool& visible) {
  WindowStateStore* store = store_for(web);
  if (!store) return;
  const std::optional<WindowState> saved = store->saved(web.label);
  if (!saved) return;
  if (saved->size) {
    // A window larger than every screen (a hand-written or damaged file, a screen since removed) asks
    // the web view for a surface larger than it can draw, and the web process is killed.
    const WindowState::Size size = fit_window_size(*saved->size, work_areas(web));
    gtk_window_set_default_size(web.window, static_cast<int>(size.width), static_cast<int>(size.height));
  }
  if (saved->position) gtk_window_move(web.window, saved->position->x, saved->position->y);
  if (saved->decorated) gtk_window_set_decorated(web.window, *saved->decorated);
  if (saved->maximized.value_or(false)) gtk_window_maximize(web.window);
  if (saved->fullscreen.value_or(false)) gtk_window_fullscreen(web.window);
  if (saved->visible) visible = *saved->visible;
  // The restored values are the store's until the window reports its own.
}

void schedule_window_state_save(WebWindow& web) {
  if (!store_for(web)) return;
  if (web.state_save_source != 0) g_source_remove(web.state_save_source);
  web.state_save_source = g_timeout_add(
      kSaveDelayMs,
      [](gpointer data) -> gboolean {
        auto& window = *static_cast<WebWindow*>(data);
        window.state_save_source = 0;
        save_window_state_now(window);
        return G_SOURCE_REMOVE;
      },
      &web);
}

void forget_window_state_save(WebWindow& web) {
  if (web.state_save_source == 0) return;
  g_source_remove(web.state_save_source);
  web.state_save_source = 0;
}

void save_window_state_now(WebWindow& web) {
  WindowStateStore* store = store_for(web);
  if (!store) return;
  if (!store->record(web.label, capture(web))) return;
  if (auto saved = store->save(); !saved) runtime::write_line_to_stderr("[glintmere] window state: " + saved.error());
}

}  // namespace glintmere::shell::gtk
