#include "shell/gtk/engine.hpp"

#include "shell/run_event.hpp"

namespace glintmere::shell::gtk {

std::string window_not_found() { return "window not found"; }

WebWindow* Engine::find(std::string_view label) const {
  auto found = windows.find(label);
  return found == windows.end() ? nullptr : found->second.get();
}

WebWindow* Engine::find(WebKitWebView* view) const {
  for (const auto& [label, window] : windows)
    if (window->view == view) return window.get();
  return nullptr;
}

WebWindow* Engine::find(GtkWindow* window) const {
  for (const auto& [label, web] : windows)
    if (web->window == window) return web.get();
  return nullptr;
}

void hide_app_windows(Engine& engine) {
  for (const auto& [label, web] : engine.windows) {
    if (!gtk_widget_get_visible(GTK_WIDGET(web->window))) continue;
    engine.hidden_with_app.insert(label);
    gtk_widget_hide(GTK_WIDGET(web->window));
  }
}

void Engine::set_listed_visible(const std::string& label, bool visible) {
  std::lock_guard lock(listing_mutex);
  if (auto found = listing.find(label); found != listing.end()) found->second.visible = visible;
}

void Engine::set_listed_focused(const std::string& label, bool focused) {
  std::lock_guard lock(listing_mutex);
  if (auto found = listing.find(label); found != listing.end()) found->second.focused = focused;
}

void Engine::set_listed_url(const std::string& label, std::string url) {
  std::lock_guard lock(listing_mutex);
  if (auto found = listing.find(label); found != listing.end()) found->second.url = std::move(url);
}

void Engine::request_exit(std::optional<int> code) {
  auto app = core.lock();
  if (!app || exiting) return;
  auto prevented = std::make_shared<bool>(false);
  RunEvent requested = ExitRequested{code, [prevented, code] {
                                       // The restart code always goes through: an installed update
                                       // must not be held back by the page.
                                       if (code != kRestartCode) *prevented = true;
                                     }};
  deliver_run_event(app, requested);
  if (*prevented || exiting) return;

  exiting = true;
  exit_code = code.value_or(0);
  RunEvent ending = Exit{exit_code};
  deliver_run_event(app, ending);
  if (loop && g_main_loop_is_running(loop)) {
    g_main_loop_quit(loop);
  } else {
    exit_requested_before_run = true;
  }
}

}  // namespace glintmere::shell::gtk
