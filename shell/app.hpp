#pragma once
// The application: its builder, the handle the program passes around, and the running loop.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/authority.hpp"
#include "shell/context.hpp"
#include "shell/dialogs.hpp"
#include "shell/facilities.hpp"
#include "shell/file_dialogs.hpp"
#include "shell/ipc.hpp"
#include "shell/menu.hpp"
#include "shell/run_event.hpp"
#include "shell/state_registry.hpp"
#include "shell/window.hpp"

namespace glintmere::runtime {
class Runtime;
}

namespace glintmere::shell {

class Backend;
struct AppCore;

// A cheap, copyable handle to the application, valid from any thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  StateRegistry& state() const;
  template <class T>
  T* try_state() const { return state().try_get<T>(); }
  Authority& authority() const;
  runtime::Runtime& runtime() const;
  const Context& context() const;
  const PackageInfo& package_info() const { return context().package_info; }

  std::optional<Window> get_window(std::string_view label) const;
  std::vector<Window> windows() const;

  bool is_main_thread() const;
  // Runs `fn` on the main thread: at once when called there, queued otherwise; an error once the loop
  // has ended.
  std::expected<void, std::string> run_on_main_thread(std::function<void()> fn) const;

  // Shows or hides the application as a whole (every window it has).
  std::expected<void, std::string> show() const;
  std::expected<void, std::string> hide() const;
  // Hands the shell the desktop's leave to take the focus that came with a person's action outside
  // the program (an activation token, such as a notification server sends with a click); the next
  // window shown or focused passes it on. Any thread.
  void use_activation_token(std::string token) const;

  // Puts up a native message alert that belongs to no window; the user's answer arrives through the
  // returned pending answer. Returns at once, from any thread.
  PendingDialogAnswer show_message_dialog(MessageDialogOptions options) const;
  // Opens a native folder picker or save panel (over its parent window, when that exists) and
  // returns at once; the chosen path, or a cancel, arrives through the pending answer. Main thread.
  PendingPickedPath show_folder_picker(FolderPickerOptions options) const;
  PendingPickedPath show_save_panel(SavePanelOptions options) const;

  // The shell's default menu bar for this application, to be edited and then set.
  std::expected<MenuBar, std::string> default_menu_bar() const;
  // Makes `bar` the application's menu bar, replacing any earlier one. Any thread: the menu itself is
  // made on the main thread.
  std::expected<void, std::string> set_menu(MenuBar bar) const;
  // Installs the handler of clicks on the program's own menu items (called on the main thread).
  void on_menu_event(MenuEventHandler handler) const;

  // Hands `url` to the system's default handler for its scheme (a browser, a mail program). Fails
  // when the URL opener is not registered or no handler could be started.
  std::expected<void, std::string> open_url(std::string url) const;

  // Asks for an exit with `code`; the request comes back to the run-event handler as ExitRequested.
  void exit(int code) const;
  // Asks for an exit with the restart code, which no one can hold back; once the loop has ended the
  // program starts anew from the executable it was started from, with the same arguments (an installed
  // update has put its new program there).
  void restart() const;

  // Builds the self-updater from the context's "updater" configuration with the program's version and
  // `timeout` for its network requests. Fails when the updater facility is not registered or the
  // configuration is incomplete.
  std::expected<Updater, std::string> updater(std::chrono::seconds timeout) const;

  // "$HOME/Library/Application Support/<identifier>", or an error when there is no home folder.
  std::expected<std::filesystem::path, std::string> config_dir() const;

  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  std::shared_ptr<AppCore> core_;
};

// A handle that does not keep the application alive, for handlers that the application itself keeps
// (a window's handlers): a strong handle there would keep the application, and so itself, forever.
class WeakAppHandle {
 public:
  explicit WeakAppHandle(const AppHandle& app) : core_(app.core()) {}
  // The application, while it still exists.
  std::optional<AppHandle> lock() const {
    auto core = core_.lock();
    if (!core) return std::nullopt;
    return AppHandle(std::move(core));
  }

 private:
  std::weak_ptr<AppCore> core_;
};

using CommandHandler = std::function<bool(const AppHandle&, InvokeRequest)>;
using SetupHook = std::function<std::expected<void, std::string>(const AppHandle&)>;
using WindowEventHandler = std::function<void(const Window&, const WindowEvent&)>;
using RunEventHandler = std::function<void(const AppHandle&, RunEvent&)>;

class App {
 public:
  const AppHandle& handle() const { return handle_; }
  // Runs the event loop on the main thread until the program exits, then ends the process with the
  // loop's exit code.
  [[noreturn]] void run(RunEventHandler handler);
  // The same loop, returning the exit code instead of ending the process (for tests).
  int run_return(RunEventHandler handler);

 private:
  friend class AppBuilder;
  explicit App(AppHandle handle) : handle_(std::move(handle)) {}
  AppHandle handle_;
};

class AppBuilder {
 public:
  explicit AppBuilder(std::unique_ptr<Backend> backend);
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  AppBuilder& facility(Facility facility);
  AppBuilder& invoke_handler(CommandHandler handler);
  template <class T, class... Args>
  AppBuilder& manage(Args&&... args) {
    state_->manage<T>(std::forward<Args>(args)...);
    return *this;
  }
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHandler handler);

  // Builds the shell with the context: sets the facilities up in their order (a second instance hands
  // over and ends the process here with status 0), starts the runtime, and prepares the loop.
  std::expected<App, std::string> build(Context context);

 private:
  std::unique_ptr<Backend> backend_;
  std::vector<Facility> facilities_;
  CommandHandler command_handler_;
  std::unique_ptr<StateRegistry> state_;
  SetupHook setup_;
  WindowEventHandler window_event_handler_;
};

// The builder over the real GTK + WebKitGTK engine.
AppBuilder default_builder();

// Has the real engine write what every page logs to its console to the program's output (WebKit
// writes the lines to standard error). Only the test build calls it: its integration tests keep the
// program's output. The program a person runs has no switch of its own. Before the first window is
// built.
void write_page_consoles();

// True on the process's main thread (the thread whose id is the process id).
bool on_process_main_thread();

}  // namespace glintmere::shell
