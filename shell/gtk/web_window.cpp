#include "shell/gtk/web_window.hpp"

#include <atomic>
#include <cmath>

#include "shell/authority.hpp"
#include "shell/gtk/ipc_bootstrap_script.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/gtk/see_through.hpp"
#include "shell/gtk/view_signals.hpp"
#include "shell/gtk/window_buttons.hpp"
#include "shell/gtk/window_open_bridge.hpp"
#include "shell/gtk/window_signals.hpp"
#include "shell/gtk/window_state_sync.hpp"

namespace glintmere::shell::gtk {
namespace {

// Set once by the test build before any window exists.
std::atomic<bool> consoles_written{false};

// Where the buttons go when the window does not say.
constexpr LogicalPosition kDefaultButtonPosition{12, 12};

int logical(double value) { return static_cast<int>(std::lround(value)); }

WebKitSettings* make_settings(const WindowSpec& spec) {
  WebKitSettings* settings = webkit_settings_new();
  if (spec.user_agent_application_name) {
    // "GlintmereDesktop/0.8.0": WebKit appends "<name>/<version>" to its own user agent.
    const std::string& full = *spec.user_agent_application_name;
    const auto slash = full.find('/');
    const std::string name = full.substr(0, slash);
    const std::string version = slash == std::string::npos ? std::string() : full.substr(slash + 1);
    webkit_settings_set_user_agent_with_application_details(settings, name.c_str(),
                                                            version.empty() ? nullptr : version.c_str());
  }
  // Every window a page asks for reaches the new-window handler, which is the one gate: without this,
  // WebKit drops a request made outside a click (after an await, say) before the handler sees it.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  if (!composites_page(spec.transparent, gdk_screen_is_composited(gdk_screen_get_default())))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (consoles_written.load()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  return settings;
}

WebKitUserContentManager* make_content_manager(const WindowSpec& spec) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // The command channel comes first and reaches every frame: a frame's rights are decided by its
  // origin on the program's side, so the function itself may be everywhere.
  WebKitUserScript* channel =
      webkit_user_script_new(ipc_bootstrap_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, channel);
  webkit_user_script_unref(channel);
  add_window_open_bridge(manager);
  for (const auto& source : spec.initialization_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  return manager;
}

WebKitWebView* make_view(Engine& engine, const WindowSpec& spec, WebKitWebView* related) {
  WebKitSettings* settings = make_settings(spec);
  WebKitUserContentManager* content = make_content_manager(spec);
  // The view's first reference is floating: the window takes it when the view is added.
  gpointer view = related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings,
                                         "user-content-manager", content, nullptr)
                          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine.web_context, "settings",
                                         settings, "user-content-manager", content, nullptr);
  g_object_unref(settings);
  g_object_unref(content);
  return WEBKIT_WEB_VIEW(view);
}

void apply_title_bar(GtkWindow* window, const WindowSpec& spec) {
  if (spec.title_bar_style == TitleBarStyle::Overlay) {
    // A custom title bar of no height: GTK then draws the window's frame itself (client-side), which
    // keeps the edges for resizing while nothing of a title bar shows above the page.
    GtkWidget* none = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    install_window_style();
    gtk_style_context_add_class(gtk_widget_get_style_context(none), "glintmere-no-title-bar");
    gtk_widget_set_size_request(none, -1, 0);
    gtk_widget_show(none);
    gtk_window_set_titlebar(window, none);
  } else if (spec.hidden_title) {
    // A system-style title bar with its buttons but without the title text.
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), gtk_label_new(nullptr));
    gtk_widget_show_all(bar);
    gtk_window_set_titlebar(window, bar);
  }
}

}  // namespace

std::string next_opened_label() {
  static std::atomic<unsigned> opened{0};
  return "opened-" + std::to_string(++opened);
}

std::string start_url(const WindowUrl& url) {
  if (url.kind == WindowUrl::Kind::External) return url.value;
  std::string_view path = url.value;
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(kAssetOrigin) + "/" + std::string(path);
}

std::expected<WebWindow*, std::string> build_web_window(Engine& engine, WindowSpec spec, WebKitWebView* related) {
  if (engine.find(spec.label)) return std::unexpected("a window with label `" + spec.label + "` already exists");

  auto owned = std::make_unique<WebWindow>();
  WebWindow& web = *owned;
  web.engine = &engine;
  web.label = spec.label;
  web.on_page_load = std::move(spec.on_page_load);
  web.on_navigation = std::move(spec.on_navigation);
  web.on_new_window = std::move(spec.on_new_window);
  web.on_download = std::move(spec.on_download);

  web.view = make_view(engine, spec, related);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  web.window = GTK_WINDOW(window);
  gtk_window_set_title(web.window, spec.title.c_str());
  // The label as the window's role names it to the window manager and to tools that look at windows.
  gtk_window_set_role(web.window, spec.label.c_str());
  gtk_window_set_default_size(web.window, logical(spec.inner_size.width), logical(spec.inner_size.height));
  apply_title_bar(web.window, spec);

  // The content view: the web view, the layers the program draws beneath the page (the window's
  // translucent material, platform/gtk) and the window buttons over it.
  GtkWidget* overlay = gtk_overlay_new();
  web.layers = overlay;
  // The minimum belongs to the content: as geometry hints it would count the frame GTK draws around a
  // window without a system title bar, and the page would end up smaller than asked for.
  if (spec.min_inner_size)
    gtk_widget_set_size_request(overlay, logical(spec.min_inner_size->width), logical(spec.min_inner_size->height));
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(web.view));
  if (spec.title_bar_style == TitleBarStyle::Overlay) {
    GtkWidget* buttons =
        make_window_buttons(web.window, spec.traffic_light_position.value_or(kDefaultButtonPosition));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
  }
  // The page sits in a vertical box, so that a menu bar can take the top when it is shown.
  web.content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(web.content), overlay, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), web.content);
  if (spec.transparent) make_see_through(web);
  gtk_widget_show_all(web.content);

  const std::string url = related ? std::string() : start_url(spec.url);
  {
    std::lock_guard lock(engine.listing_mutex);
    engine.listing.insert_or_assign(spec.label, WindowListing{false, url});
  }
  engine.windows.emplace(spec.label, std::move(owned));
  connect_window_signals(web);
  connect_view_signals(web);
  attach_menu(engine, web);

  bool visible = spec.visible;
  restore_window_state(web, visible);
  if (!url.empty()) webkit_web_view_load_uri(web.view, url.c_str());
  if (visible) gtk_widget_show(window);
  return &web;
}

}  // namespace glintmere::shell::gtk

namespace glintmere::shell {

void write_page_consoles() { gtk::consoles_written = true; }

}  // namespace glintmere::shell
