#pragma once
// The one engine interface under the shell: the GTK implementation and the test double each implement
// it; program code never sees it.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/dialogs.hpp"
#include "shell/file_dialogs.hpp"
#include "shell/menu.hpp"
#include "shell/window.hpp"

namespace glintmere::shell {

struct AppCore;

enum class WindowOp { Show, Hide, Focus, Unminimize, Close, StartDragging, ToggleMaximize };

class Backend {
 public:
  virtual ~Backend() = default;

  // Called once by the builder, before any other call.
  virtual std::expected<void, std::string> init(std::shared_ptr<AppCore> core) = 0;

  virtual bool is_main_thread() const = 0;
  // Runs `fn` at once on the main thread, else queues it to the loop; fails once the loop has ended.
  virtual std::expected<void, std::string> post_main(std::function<void()> fn) = 0;

  virtual std::expected<void, std::string> build_window(WindowSpec spec) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual std::expected<void, std::string> window_op(std::string_view label, WindowOp op) = 0;
  virtual std::expected<bool, std::string> window_visible(std::string_view label) const = 0;
  // Whether the window has the keyboard focus. Any thread.
  virtual std::expected<bool, std::string> window_focused(std::string_view label) const = 0;
  virtual std::expected<std::string, std::string> window_url(std::string_view label) const = 0;
  virtual std::expected<void, std::string> navigate(std::string_view label, std::string url) = 0;
  virtual std::expected<void, std::string> eval(std::string_view label, std::string script) = 0;

  // The window theme (the application's): set on the main thread, in order with posted work; asked
  // from any thread; none follows the system.
  virtual std::expected<void, std::string> set_theme(std::string_view label, std::optional<Theme> theme) = 0;
  virtual std::expected<Theme, std::string> theme(std::string_view label) const = 0;
  // The window's native content view, on the main thread; none elsewhere or without the window.
  virtual std::optional<NativeView> content_view(std::string_view label) const = 0;

  virtual std::expected<void, std::string> show_app() = 0;
  // The desktop's leave to take the focus (an activation token), for the next window shown or focused.
  // Any thread.
  virtual void use_activation_token(std::string token) = 0;
  virtual std::expected<void, std::string> hide_app() = 0;

  // Puts up a native message alert with no parent window and returns at once; the answer comes
  // through the pending answer. Any thread: the alert itself is made on the main thread.
  virtual PendingDialogAnswer show_message_dialog(MessageDialogOptions options) = 0;
  // Opens a native folder picker or save panel and returns at once; the chosen path comes through
  // the pending answer. Main thread.
  virtual PendingPickedPath show_folder_picker(FolderPickerOptions options) = 0;
  virtual PendingPickedPath show_save_panel(SavePanelOptions options) = 0;

  virtual std::expected<MenuBar, std::string> default_menu_bar() = 0;
  // Draws `bar` as the application's menu bar; clicks on its custom items go to deliver_menu_event.
  virtual std::expected<void, std::string> set_menu(MenuBar bar) = 0;
  // Hands a URL to the system's default handler for its scheme. Any thread.
  virtual std::expected<void, std::string> open_url(std::string url) = 0;

  // Asks for an exit with a code; the request reaches the run-event handler as ExitRequested.
  virtual void request_exit(int code) = 0;
  // Runs the loop; returns the exit code once the loop has ended.
  virtual int run() = 0;
};

}  // namespace glintmere::shell
