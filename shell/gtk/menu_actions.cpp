#include "shell/gtk/menu_actions.hpp"

#include <array>
#include <utility>

#include "shell/gtk/main_queue.hpp"

namespace glintmere::shell::gtk {
namespace {

void show_about(Engine& engine, GtkWindow* parent) {
  auto core = engine.core.lock();
  if (!core) return;
  const PackageInfo& package = core->context.package_info;
  const std::string version = package.version.text();
  // The default window icon is the program's own, set when the shell was built.
  GList* icons = gtk_window_get_default_icon_list();
  GdkPixbuf* logo = icons ? GDK_PIXBUF(g_list_last(icons)->data) : nullptr;
  gtk_show_about_dialog(parent, "program-name", package.name.c_str(), "version", version.c_str(), "comments",
                        package.description.empty() ? nullptr : package.description.c_str(), "logo", logo,
                        "title", ("About " + package.name).c_str(), nullptr);
  g_list_free(icons);
}

void run_editing_command(WebWindow* source, const char* command) {
  if (source) webkit_web_view_execute_editing_command(source->view, command);
}

void toggle_full_screen(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN)) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

}  // namespace

bool predefined_available(PredefinedKind kind) {
  return kind != PredefinedKind::Services && kind != PredefinedKind::HideOthers;
}

void perform_predefined(Engine& engine, WebWindow* source, PredefinedKind kind) {
  GtkWindow* window = source ? source->window : nullptr;
  switch (kind) {
    case PredefinedKind::About: show_about(engine, window); return;
    case PredefinedKind::Services:
    case PredefinedKind::HideOthers: return;
    case PredefinedKind::Hide: hide_app_windows(engine); return;
    case PredefinedKind::Quit:
      // Taken up after the menu has finished with its click, as any other exit request.
      queue_on_main([&engine] { engine.request_exit(std::nullopt); });
      return;
    case PredefinedKind::Undo: run_editing_command(source, WEBKIT_EDITING_COMMAND_UNDO); return;
    case PredefinedKind::Redo: run_editing_command(source, WEBKIT_EDITING_COMMAND_REDO); return;
    case PredefinedKind::Cut: run_editing_command(source, WEBKIT_EDITING_COMMAND_CUT); return;
    case PredefinedKind::Copy: run_editing_command(source, WEBKIT_EDITING_COMMAND_COPY); return;
    case PredefinedKind::Paste: run_editing_command(source, WEBKIT_EDITING_COMMAND_PASTE); return;
    case PredefinedKind::SelectAll: run_editing_command(source, WEBKIT_EDITING_COMMAND_SELECT_ALL); return;
    case PredefinedKind::ToggleFullScreen:
      if (window) toggle_full_screen(window);
      return;
    case PredefinedKind::Minimize:
      if (window) gtk_window_iconify(window);
      return;
    case PredefinedKind::Maximize:
      if (!window) return;
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      return;
    case PredefinedKind::CloseWindow:
      // The close request, as the window's own close button sends it: the program may keep the window.
      if (window) gtk_window_close(window);
      return;
  }
}

std::optional<GtkAccelerator> to_gtk(const Accelerator& accelerator) {
  GtkAccelerator out;
  unsigned modifiers = 0;
  if (accelerator.modifiers & kPrimary) modifiers |= GDK_CONTROL_MASK;
  if (accelerator.modifiers & kShift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator.modifiers & kAlt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.modifiers & kSuper) modifiers |= GDK_SUPER_MASK;
  out.modifiers = static_cast<GdkModifierType>(modifiers);
  const std::string& key = accelerator.key;
  if (key.size() == 1) {
    out.keyval = gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(key[0])));
  } else {
    static constexpr std::array<std::pair<const char*, const char*>, 15> kNames{{
        {"Enter", "Return"}, {"Escape", "Escape"}, {"Space", "space"}, {"Tab", "Tab"},
        {"Backspace", "BackSpace"}, {"Delete", "Delete"}, {"Insert", "Insert"}, {"Home", "Home"},
        {"End", "End"}, {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"}, {"Up", "Up"},
        {"Down", "Down"}, {"Left", "Left"}, {"Right", "Right"},
    }};
    const char* gdk_name = key.c_str();  // "F1"…"F24" are GDK's names too
    for (const auto& [ours, theirs] : kNames)
      if (key == ours) gdk_name = theirs;
    out.keyval = gdk_keyval_from_name(gdk_name);
  }
  if (out.keyval == 0 || out.keyval == GDK_KEY_VoidSymbol) return std::nullopt;
  return out;
}

}  // namespace glintmere::shell::gtk
