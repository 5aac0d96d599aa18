#pragma once
// The GTK engine's shared state: the windows it made, the web context and the loop. Everything here
// is touched on the main thread only, except `Engine::listing`, which other threads read.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_core.hpp"
#include "shell/menu.hpp"
#include "shell/window.hpp"

namespace glintmere::shell::gtk {

// The last primary-button press in a web view, kept so that a page's drag request (which arrives a
// moment later, over the command channel) can start the move where the pointer went down.
struct ButtonPress {
  guint button = 0;
  gdouble x_root = 0, y_root = 0;
  guint32 time = 0;
  bool held = false;
};

// Whether the menu bar, kept out of the page's way, is showing: while Alt is held, or after Alt was
// pressed and released alone (pinned) until the next such press, Escape or a finished menu.
struct MenuBarReveal {
  bool alt_down = false;
  bool other_key = false;  // a key went down while Alt was held: a shortcut, not a reveal
  bool pinned = false;
  bool watching = false;  // the window's key signals are connected
  // The key events seen last, by type, key and time stamp: the web view hands every key the page
  // leaves alone back to the window a second time, a moment later (see menu_bar.cpp).
  struct SeenKey {
    GdkEventType type = GDK_NOTHING;
    guint keyval = 0;
    guint32 time = 0;
    bool operator==(const SeenKey&) const = default;
  };
  std::array<SeenKey, 16> seen{};
  std::size_t next_seen = 0;
};

struct Engine;

struct WebWindow {
  Engine* engine = nullptr;
  std::string label;
  GtkWindow* window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;
  PageLoadHandler on_page_load;
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  DownloadHandler on_download;
  ButtonPress press;
  // URLs the top frame's own script is opening under a target name, announced over the window-open
  // bridge while its window.open call runs, newest last (see window_open_bridge.hpp).
  std::vector<std::string> announced_opens;
  GtkWidget* content = nullptr;   // the vertical box under the window: menu bar slot, then the page
  GtkWidget* layers = nullptr;    // the content view: an overlay of layers under, around and over the web view
  GtkWidget* menu_bar = nullptr;  // set in the window that carries the application's menu bar
  MenuBarReveal reveal;
  // Last geometry reported to the window-event handler, to tell moves from resizes.
  std::optional<GdkRectangle> geometry;
  guint state_save_source = 0;  // pending debounced save of the window state
};

// What other threads may ask about a window without going to the main thread.
struct WindowListing {
  bool visible = false;
  std::string url;
  bool focused = false;
};

class AppTheme;

struct Engine {
  std::weak_ptr<AppCore> core;
  std::shared_ptr<AppTheme> theme;  // the application's theme and the system's appearance
  WebKitWebContext* web_context = nullptr;  // the default context; not owned
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows;
  std::set<std::string> hidden_with_app;  // windows that hide_app hid, shown again by show_app
  std::optional<MenuBar> menu;            // the application's menu bar, once the program set one
  GtkAccelGroup* accel_group = nullptr;   // the menu's shortcuts, attached to every window
  // The desktop's startup-notification id from the last Activate or Open: the window shown or focused
  // next passes it on, so the desktop lets the program take the focus it asked for.
  std::string startup_id;
  bool shutting_down = false;  // the loop has ended: destroying windows raises no exit request
  std::atomic<bool> loop_ended{false};
  bool exit_requested_before_run = false;  // an exit went through before the loop ran
  int exit_code = 0;
  GMainLoop* loop = nullptr;

  mutable std::mutex listing_mutex;  // "window listing lock": guards `listing` only
  std::map<std::string, WindowListing, std::less<>> listing;

  WebWindow* find(std::string_view label) const;
  WebWindow* find(WebKitWebView* view) const;
  WebWindow* find(GtkWindow* window) const;
  void set_listed_visible(const std::string& label, bool visible);
  void set_listed_focused(const std::string& label, bool focused);
  void set_listed_url(const std::string& label, std::string url);

  // Delivers the run events of an exit request (main thread): ExitRequested, and when it is let
  // through, Exit; then ends the loop with the code (0 when the request carried none).
  void request_exit(std::optional<int> code);
  bool exiting = false;  // an exit went through: the loop is ending
};

// Hides every visible window and remembers them, so that showing the application brings them back.
void hide_app_windows(Engine& engine);

// "window not found", the error of every operation on a label that has no window.
std::string window_not_found();

}  // namespace glintmere::shell::gtk
