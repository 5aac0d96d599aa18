#include "shell/gtk/gtk_backend.hpp"

#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/app_core.hpp"
#include "shell/gtk/app_bus.hpp"
#include "shell/gtk/app_theme.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/engine.hpp"
#include "shell/gtk/exit_signals.hpp"
#include "shell/gtk/file_dialogs.hpp"
#include "shell/gtk/ipc_scheme.hpp"
#include "shell/gtk/main_queue.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/gtk/message_dialog.hpp"
#include "shell/gtk/url_opener.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/gtk/window_icon.hpp"
#include "shell/gtk/window_state_sync.hpp"
#include "shell/runtime/failure_line.hpp"
#include "shell/window_state/window_state_store.hpp"

namespace glintmere::shell::gtk {
namespace {

void pass_startup_id(Engine& engine, GtkWindow* window) {
  if (engine.startup_id.empty()) return;
  gtk_window_set_startup_id(window, engine.startup_id.c_str());
  engine.startup_id.clear();
}

std::expected<void, std::string> perform(Engine& engine, WebWindow& web, WindowOp op) {
  GtkWindow* window = web.window;
  switch (op) {
    case WindowOp::Show:
      engine.hidden_with_app.erase(web.label);
      pass_startup_id(engine, window);
      gtk_widget_show(GTK_WIDGET(window));
      return {};
    case WindowOp::Hide:
      gtk_widget_hide(GTK_WIDGET(window));
      return {};
    case WindowOp::Focus:
      engine.hidden_with_app.erase(web.label);
      pass_startup_id(engine, window);
      gtk_window_present(window);
      return {};
    case WindowOp::Unminimize:
      gtk_window_deiconify(window);
      return {};
    case WindowOp::Close:
      // Through the close request, as the window's own close button: the program may keep the window.
      gtk_window_close(window);
      return {};
    case WindowOp::StartDragging:
      if (!web.press.held) return std::unexpected("no mouse button is held in the window");
      gtk_window_begin_move_drag(window, static_cast<gint>(web.press.button), static_cast<gint>(web.press.x_root),
                                 static_cast<gint>(web.press.y_root), web.press.time);
      web.press.held = false;  // the window manager has the pointer now
      return {};
    case WindowOp::ToggleMaximize:
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      return {};
  }
  return std::unexpected("unknown window operation");
}

void use_persistent_cookies(WebKitWebContext* context) {
  // WebKitGTK keeps cookies in memory unless told where to store them; a sign-in must outlive the run.
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  const char* base = webkit_website_data_manager_get_base_data_directory(data);
  if (!base || webkit_website_data_manager_is_ephemeral(data)) return;
  gchar* file = g_build_filename(base, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), file,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(file);
}

class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override {
    bus_.stop();
    signals_.stop();
    if (engine_.loop) g_main_loop_unref(engine_.loop);
  }

  std::expected<void, std::string> init(std::shared_ptr<AppCore> core) override {
    if (!is_main_thread()) return std::unexpected("the shell must be built on the main thread");
    engine_.core = core;
    const Context& context = core->context;
    identifier_ = context.config.app_identifier;
    // The program name names the window class (docks match it to the desktop entry) and WebKit's data
    // folders; it must be set before GTK starts.
    if (!identifier_.empty()) g_set_prgname(identifier_.c_str());
    if (!context.package_info.name.empty()) g_set_application_name(context.package_info.name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      return std::unexpected(std::string("cannot open the display") + (display ? std::string(" ") + display : ""));
    }
    if (!identifier_.empty()) gdk_set_program_class(identifier_.c_str());

    engine_.theme = std::make_shared<AppTheme>();
    engine_.theme->watch_system();
    engine_.web_context = webkit_web_context_get_default();
    use_persistent_cookies(engine_.web_context);
    register_asset_scheme(engine_);
    register_ipc_scheme(engine_);
    connect_downloads(engine_);
    if (context.assets) context.assets->setup();
    set_default_window_icon(context.default_window_icon);
    open_window_state(core);
    engine_.loop = g_main_loop_new(nullptr, FALSE);
    return {};
  }

  bool is_main_thread() const override { return on_process_main_thread(); }

  std::expected<void, std::string> post_main(std::function<void()> fn) override {
    if (engine_.loop_ended) return std::unexpected("the event loop has ended");
    if (is_main_thread()) {
      fn();
      return {};
    }
    queue_on_main(std::move(fn));
    return {};
  }

  std::expected<void, std::string> build_window(WindowSpec spec) override {
    if (is_main_thread()) {
      auto built = build_web_window(engine_, std::move(spec));
      if (!built) return std::unexpected(built.error());
      return {};
    }
    // From another thread the window is made on the main thread; its label is taken at once, so that
    // a second build of the same label fails here and the new label is listed for lookups.
    if (engine_.loop_ended) return std::unexpected("the event loop has ended");
    const std::string label = spec.label;
    {
      std::lock_guard lock(engine_.listing_mutex);
      if (engine_.listing.contains(label)) return std::unexpected("a window with label `" + label + "` already exists");
      engine_.listing.emplace(label, WindowListing{false, start_url(spec.url)});
    }
    auto carried = std::make_shared<WindowSpec>(std::move(spec));
    queue_on_main([this, carried, label] {
      if (auto built = build_web_window(engine_, std::move(*carried)); !built) {
        std::lock_guard lock(engine_.listing_mutex);
        engine_.listing.erase(label);
        runtime::write_line_to_stderr("[glintmere] build window `" + label + "`: " + built.error());
      }
    });
    return {};
  }

  std::vector<std::string> window_labels() const override {
    std::lock_guard lock(engine_.listing_mutex);
    std::vector<std::string> labels;
    for (const auto& [label, listed] : engine_.listing) labels.push_back(label);
    return labels;
  }

  std::expected<void, std::string> window_op(std::string_view label, WindowOp op) override {
    return on_window(label, [this, op](WebWindow& web) { return perform(engine_, web, op); });
  }

  std::expected<bool, std::string> window_visible(std::string_view label) const override {
    if (is_main_thread()) {
      WebWindow* web = engine_.find(label);
      if (!web) return std::unexpected(window_not_found());
      return gtk_widget_get_visible(GTK_WIDGET(web->window)) != FALSE;
    }
    std::lock_guard lock(engine_.listing_mutex);
    auto found = engine_.listing.find(label);
    if (found == engine_.listing.end()) return std::unexpected(window_not_found());
    return found->second.visible;
  }

  std::expected<bool, std::string> window_focused(std::string_view label) const override {
    if (is_main_thread()) {
      WebWindow* web = engine_.find(label);
      if (!web) return std::unexpected(window_not_found());
      return gtk_window_is_active(web->window) != FALSE;
    }
    std::lock_guard lock(engine_.listing_mutex);
    auto found = engine_.listing.find(label);
    if (found == engine_.listing.end()) return std::unexpected(window_not_found());
    return found->second.focused;
  }

  std::expected<std::string, std::string> window_url(std::string_view label) const override {
    std::string url;
    if (is_main_thread()) {
      WebWindow* web = engine_.find(label);
      if (!web) return std::unexpected(window_not_found());
      const char* uri = webkit_web_view_get_uri(web->view);
      url = uri ? uri : "";
    } else {
      std::lock_guard lock(engine_.listing_mutex);
      auto found = engine_.listing.find(label);
      if (found == engine_.listing.end()) return std::unexpected(window_not_found());
      url = found->second.url;
    }
    if (url.empty()) return std::unexpected("the window shows no page");
    return url;
  }

  std::expected<void, std::string> navigate(std::string_view label, std::string url) override {
    return on_window(label, [url = std::move(url)](WebWindow& web) -> std::expected<void, std::string> {
      webkit_web_view_load_uri(web.view, url.c_str());
      return {};
    });
  }

  std::expected<void, std::string> eval(std::string_view label, std::string script) override {
    return on_window(label, [script = std::move(script)](WebWindow& web) -> std::expected<void, std::string> {
      // Into the page's own world, the result not awaited.
      webkit_web_view_evaluate_javascript(web.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
      return {};
    });
  }

  std::expected<void, std::string> set_theme(std::string_view label, std::optional<Theme> theme) override {
    return on_window(label, [this, theme](WebWindow&) -> std::expected<void, std::string> {
      engine_.theme->choose(theme);
      return {};
    });
  }

  std::expected<Theme, std::string> theme(std::string_view label) const override {
    {
      std::lock_guard lock(engine_.listing_mutex);
      if (!engine_.listing.contains(label)) return std::unexpected(window_not_found());
    }
    return engine_.theme->current();
  }

  std::optional<NativeView> content_view(std::string_view label) const override {
    if (!is_main_thread()) return std::nullopt;
    WebWindow* web = engine_.find(label);
    if (!web || !web->layers) return std::nullopt;
    return NativeView{web->layers};
  }

  std::expected<void, std::string> show_app() override {
    return on_main([this] {
      // Undoes hide_app: the windows it hid come back, the ones hidden before stay hidden.
      const std::set<std::string> hidden = std::move(engine_.hidden_with_app);
      engine_.hidden_with_app.clear();
      for (const auto& label : hidden)
        if (WebWindow* web = engine_.find(label)) gtk_widget_show(GTK_WIDGET(web->window));
    });
  }

  void use_activation_token(std::string token) override {
    if (token.empty()) return;
    (void)on_main([this, token = std::move(token)] { engine_.startup_id = token; });
  }

  std::expected<void, std::string> hide_app() override {
    return on_main([this] { hide_app_windows(engine_); });
  }

  PendingDialogAnswer show_message_dialog(MessageDialogOptions options) override {
    auto [answer, pending] = runtime::oneshot<DialogAnswer>();
    if (engine_.loop_ended) {
      answer.send(DialogAnswer::cancel());  // nothing can be shown any more
    } else if (is_main_thread()) {
      open_message_dialog(std::move(options), std::move(answer));
    } else {
      // Carried whole, so that a closure the ending loop drops also drops the answer unsent.
      auto carried = std::make_shared<std::pair<MessageDialogOptions, runtime::Sender<DialogAnswer>>>(
          std::move(options), std::move(answer));
      queue_on_main([carried] { open_message_dialog(std::move(carried->first), std::move(carried->second)); });
    }
    return std::move(pending);
  }

  PendingPickedPath show_folder_picker(FolderPickerOptions options) override {
    return open_picker(std::move(options), open_folder_picker);
  }

  PendingPickedPath show_save_panel(SavePanelOptions options) override {
    return open_picker(std::move(options), open_save_panel);
  }

  std::expected<MenuBar, std::string> default_menu_bar() override {
    auto core = engine_.core.lock();
    if (!core) return std::unexpected("the application has ended");
    return standard_menu_bar(core->context.package_info.name);
  }

  std::expected<void, std::string> set_menu(MenuBar bar) override {
    auto carried = std::make_shared<MenuBar>(std::move(bar));
    return on_main([this, carried] { install_menu(engine_, std::move(*carried)); });
  }

  std::expected<void, std::string> open_url(std::string url) override { return open_with_default_handler(url); }

  void request_exit(int code) override {
    // Taken up by the loop after the caller has returned, also on the main thread: a command that asks
    // for the exit still gets its reply out first. Before the loop runs there is no later to wait for.
    if (is_main_thread() && !(engine_.loop && g_main_loop_is_running(engine_.loop))) {
      engine_.request_exit(code);
      return;
    }
    if (!engine_.loop_ended) queue_on_main([this, code] { engine_.request_exit(code); });
  }

  int run() override {
    if (!is_main_thread() || !engine_.loop) {
      runtime::write_line_to_stderr("[glintmere] the event loop must run on the main thread of a built shell");
      return 1;
    }
    // The set-up hook runs from inside the loop, first of everything queued, so what it posts runs
    // after it and no run event comes before Ready.
    const guint start = g_idle_add_full(G_PRIORITY_HIGH, &GtkBackend::start_loop, this, nullptr);
    if (!engine_.exit_requested_before_run) g_main_loop_run(engine_.loop);
    if (!started_) g_source_remove(start);
    finish_loop();
    return engine_.exit_code;
  }

 private:
  static gboolean start_loop(gpointer data) {
    auto& self = *static_cast<GtkBackend*>(data);
    self.started_ = true;
    self.signals_.start(self.engine_);
    auto core = self.engine_.core.lock();
    if (!core) return G_SOURCE_REMOVE;
    run_setup(core);
    if (!self.engine_.exiting) {
      RunEvent ready = Ready{};
      deliver_run_event(core, ready);
    }
    // Owned only now: a desktop's Activate or Open waits in the bus until the program is ready for it.
    if (!self.engine_.exiting && !self.identifier_.empty()) self.bus_.start(self.engine_, self.identifier_);
    return G_SOURCE_REMOVE;
  }

  void finish_loop() {
    engine_.loop_ended = true;
    if (auto core = engine_.core.lock()) core->loop_ended = true;
    signals_.stop();
    bus_.stop();
    engine_.shutting_down = true;
    std::vector<GtkWidget*> windows;
    for (const auto& [label, web] : engine_.windows) {
      forget_window_state_save(*web);
      save_window_state_now(*web);
      windows.push_back(GTK_WIDGET(web->window));
    }
    for (GtkWidget* window : windows) gtk_widget_destroy(window);
  }

  void open_window_state(const std::shared_ptr<AppCore>& core) {
    if (core->window_state) return;
    for (const auto& facility : core->facilities) {
      const auto* options = std::get_if<WindowStateOptions>(&facility);
      if (!options) continue;
      auto folder = AppHandle(core).config_dir();
      if (!folder) {
        runtime::write_line_to_stderr("[glintmere] window state: " + folder.error());
        return;
      }
      core->window_state = open_window_state_store(*options, *folder);
      return;
    }
  }

  // A picker is made on the main thread; once the loop has ended none can be, and the answer is
  // dropped unsent.
  template <class Options>
  PendingPickedPath open_picker(Options options, void (*open)(Engine&, Options, runtime::Sender<PickedPath>)) {
    auto [answer, pending] = runtime::oneshot<PickedPath>();
    if (engine_.loop_ended) return std::move(pending);
    if (is_main_thread()) {
      open(engine_, std::move(options), std::move(answer));
    } else {
      auto carried = std::make_shared<std::pair<Options, runtime::Sender<PickedPath>>>(std::move(options),
                                                                                      std::move(answer));
      queue_on_main([this, carried, open] { open(engine_, std::move(carried->first), std::move(carried->second)); });
    }
    return std::move(pending);
  }

  // Runs `fn` on the main thread: at once when called there, queued otherwise.
  std::expected<void, std::string> on_main(std::function<void()> fn) {
    if (is_main_thread()) {
      fn();
      return {};
    }
    if (engine_.loop_ended) return std::unexpected("the event loop has ended");
    queue_on_main(std::move(fn));
    return {};
  }

  // Runs `fn` on the window `label` on the main thread. Called elsewhere, the window is looked up in the
  // listing, the work queued, and its own error (if any) dropped: the caller cannot wait for it.
  template <class Fn>
  std::expected<void, std::string> on_window(std::string_view label, Fn fn) {
    if (is_main_thread()) {
      WebWindow* web = engine_.find(label);
      if (!web) return std::unexpected(window_not_found());
      return fn(*web);
    }
    {
      std::lock_guard lock(engine_.listing_mutex);
      if (!engine_.listing.contains(label)) return std::unexpected(window_not_found());
    }
    if (engine_.loop_ended) return std::unexpected("the event loop has ended");
    queue_on_main([this, name = std::string(label), fn = std::move(fn)]() mutable {
      if (WebWindow* web = engine_.find(name)) (void)fn(*web);
    });
    return {};
  }

  Engine engine_;
  AppBus bus_;
  ExitSignals signals_;
  std::string identifier_;
  bool started_ = false;
};

}  // namespace
}  // namespace glintmere::shell::gtk

namespace glintmere::shell {

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace glintmere::shell
