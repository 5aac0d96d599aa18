#include "shell/gtk/menu_bar.hpp"

#include <string>
#include <variant>

#include "shell/gtk/menu_actions.hpp"

namespace glintmere::shell::gtk {
namespace {

// What one item does: send the program's menu event, or do a standard item's job.
struct ItemAction {
  Engine* engine;
  std::variant<std::string, PredefinedKind> what;
};

void free_action(gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }

void run_action(const ItemAction& action, WebWindow* source) {
  if (const auto* id = std::get_if<std::string>(&action.what)) {
    if (auto core = action.engine->core.lock()) deliver_menu_event(core, MenuEvent{*id});
    return;
  }
  perform_predefined(*action.engine, source, std::get<PredefinedKind>(action.what));
}

void on_item_activate(GtkMenuItem*, gpointer data) {
  const ItemAction action = *static_cast<ItemAction*>(data);  // a copy: the action may replace the menu
  // A click in the menu bar comes from the window that carries it.
  run_action(action, action.engine->find(kMenuBarWindow));
}

gboolean on_accelerator(GtkAccelGroup*, GObject* acceleratable, guint, GdkModifierType, gpointer data) {
  const ItemAction action = *static_cast<ItemAction*>(data);
  WebWindow* source = GTK_IS_WINDOW(acceleratable) ? action.engine->find(GTK_WINDOW(acceleratable)) : nullptr;
  run_action(action, source);
  return TRUE;
}

std::optional<ItemAction> action_of(Engine& engine, const MenuItem& item) {
  if (const auto* custom = std::get_if<CustomItem>(&item.value)) return ItemAction{&engine, custom->id};
  if (const auto* predefined = std::get_if<PredefinedItem>(&item.value))
    return ItemAction{&engine, predefined->kind};
  return std::nullopt;
}

std::optional<Accelerator> accelerator_of(const MenuItem& item) {
  if (const auto* custom = std::get_if<CustomItem>(&item.value))
    return custom->enabled ? custom->accelerator : std::nullopt;
  if (const auto* predefined = std::get_if<PredefinedItem>(&item.value))
    return predefined_available(predefined->kind) ? standard_accelerator(predefined->kind) : std::nullopt;
  return std::nullopt;
}

// The shortcuts are closures on the group rather than accelerators of the menu items: GTK lets an
// item's accelerator act only while the item could be seen, and the bar is hidden most of the time.
void connect_accelerators(Engine& engine, GtkAccelGroup* group, const std::vector<MenuItem>& items) {
  for (const auto& item : items) {
    if (const auto* sub = std::get_if<Submenu>(&item.value)) {
      if (sub->enabled) connect_accelerators(engine, group, sub->items);
      continue;
    }
    auto accelerator = accelerator_of(item);
    auto action = action_of(engine, item);
    if (!accelerator || !action) continue;
    auto keys = to_gtk(*accelerator);
    if (!keys) continue;
    GClosure* closure = g_cclosure_new(G_CALLBACK(on_accelerator), new ItemAction(*action), free_action);
    gtk_accel_group_connect(group, keys->keyval, keys->modifiers, GTK_ACCEL_VISIBLE, closure);
  }
}

void show_accelerator(GtkWidget* item, const std::optional<Accelerator>& accelerator) {
  if (!accelerator) return;
  auto keys = to_gtk(*accelerator);
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (keys && GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keys->keyval, keys->modifiers);
}

GtkWidget* make_widget(Engine& engine, const MenuItem& item);

GtkWidget* make_menu(Engine& engine, const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_widget(engine, item));
  return menu;
}

GtkWidget* make_widget(Engine& engine, const MenuItem& item) {
  if (std::holds_alternative<Separator>(item.value)) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(std::string(item_text(item).value_or("")).c_str());
  if (const auto* sub = std::get_if<Submenu>(&item.value)) {
    gtk_widget_set_sensitive(widget, sub->enabled);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), make_menu(engine, sub->items));
    return widget;
  }
  if (const auto* custom = std::get_if<CustomItem>(&item.value)) gtk_widget_set_sensitive(widget, custom->enabled);
  if (const auto* predefined = std::get_if<PredefinedItem>(&item.value))
    gtk_widget_set_sensitive(widget, predefined_available(predefined->kind));
  show_accelerator(widget, accelerator_of(item));
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate), new ItemAction(*action_of(engine, item)),
                        free_action, GConnectFlags{});
  return widget;
}

// ---- Kept out of the page's way: shown while Alt is held, or pinned by pressing Alt alone. ----

bool is_alt(guint keyval) { return keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R; }

void update_reveal(WebWindow& web) {
  if (!web.menu_bar) return;
  const MenuBarReveal& reveal = web.reveal;
  gtk_widget_set_visible(web.menu_bar, (reveal.alt_down && !reveal.other_key) || reveal.pinned);
}

// A key the page leaves alone comes back from the web view, which sends it to its web process first
// and then hands it to GTK once more, so the window's handlers see it twice, the second time after
// any number of later keys: an Alt press seen again after its release would leave Alt held, and the
// next Alt would neither show nor hide the bar. Each event is taken once, known by its type, key and
// X time stamp (events without a time stamp are always taken).
bool seen_before(MenuBarReveal& reveal, const GdkEventKey* key) {
  if (key->time == GDK_CURRENT_TIME) return false;
  const MenuBarReveal::SeenKey seen{key->type, key->keyval, key->time};
  for (const auto& earlier : reveal.seen)
    if (earlier == seen) return true;
  reveal.seen[reveal.next_seen++ % reveal.seen.size()] = seen;
  return false;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* key, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  MenuBarReveal& reveal = web.reveal;
  if (seen_before(reveal, key)) return FALSE;
  if (is_alt(key->keyval)) {
    if (!reveal.alt_down) {
      reveal.alt_down = true;
      reveal.other_key = false;
    }
  } else if (reveal.alt_down) {
    reveal.other_key = true;  // Alt+key is a shortcut for the page, not a reveal
  } else if (key->keyval == GDK_KEY_Escape) {
    reveal.pinned = false;
  }
  update_reveal(web);
  return FALSE;  // the page still gets every key
}

gboolean on_key_release(GtkWidget*, GdkEventKey* key, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  MenuBarReveal& reveal = web.reveal;
  if (seen_before(reveal, key)) return FALSE;
  if (is_alt(key->keyval) && reveal.alt_down) {
    reveal.alt_down = false;
    if (!reveal.other_key) reveal.pinned = !reveal.pinned;
    update_reveal(web);
  }
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  // The Alt release will go to another window.
  auto& web = *static_cast<WebWindow*>(data);
  web.reveal.alt_down = false;
  update_reveal(web);
  return FALSE;
}

void on_menu_bar_done(GtkMenuShell*, gpointer data) {
  // A menu was used or dismissed: the bar goes back out of the way.
  auto& web = *static_cast<WebWindow*>(data);
  web.reveal.pinned = false;
  update_reveal(web);
}

void install_menu_bar_style() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The window may be transparent; the bar must not be.
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, "menubar.glintmere-menu-bar { background-color: @theme_bg_color; }", -1,
                                  nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

void add_menu_bar(Engine& engine, WebWindow& web, const MenuBar& bar) {
  install_menu_bar_style();
  GtkWidget* widget = gtk_menu_bar_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), "glintmere-menu-bar");
  for (const auto& item : bar.items) gtk_menu_shell_append(GTK_MENU_SHELL(widget), make_widget(engine, item));
  gtk_widget_show_all(widget);
  gtk_widget_set_no_show_all(widget, TRUE);
  gtk_box_pack_start(GTK_BOX(web.content), widget, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(web.content), widget, 0);
  web.menu_bar = widget;
  g_signal_connect(widget, "deactivate", G_CALLBACK(on_menu_bar_done), &web);
  if (!web.reveal.watching) {
    web.reveal.watching = true;
    g_signal_connect(web.window, "key-press-event", G_CALLBACK(on_key_press), &web);
    g_signal_connect(web.window, "key-release-event", G_CALLBACK(on_key_release), &web);
    g_signal_connect(web.window, "focus-out-event", G_CALLBACK(on_focus_out), &web);
  }
  update_reveal(web);
}

}  // namespace

void attach_menu(Engine& engine, WebWindow& web) {
  if (engine.accel_group) gtk_window_add_accel_group(web.window, engine.accel_group);
  if (engine.menu && web.content && web.label == kMenuBarWindow) add_menu_bar(engine, web, *engine.menu);
}

void install_menu(Engine& engine, MenuBar bar) {
  for (const auto& [label, web] : engine.windows) {
    if (web->menu_bar) gtk_widget_destroy(web->menu_bar);
    web->menu_bar = nullptr;
    if (engine.accel_group) gtk_window_remove_accel_group(web->window, engine.accel_group);
  }
  if (engine.accel_group) g_object_unref(engine.accel_group);

  engine.menu = std::move(bar);
  engine.accel_group = gtk_accel_group_new();
  connect_accelerators(engine, engine.accel_group, engine.menu->items);
  for (const auto& [label, web] : engine.windows) attach_menu(engine, *web);
}

}  // namespace glintmere::shell::gtk
