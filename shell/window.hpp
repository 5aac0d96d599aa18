#pragma once
// Web-view windows: the settings a window is built with, its events, and the handle the program uses.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace glintmere::shell {

class AppHandle;

struct LogicalSize {
  double width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct LogicalPosition {
  double x = 0, y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

enum class TitleBarStyle { Visible, Overlay };

// The window theme. A window's theme is the whole application's: popups and dialogs follow it.
enum class Theme { Light, Dark };

// A native view of a window, as the platform's view calls take it: opaque to the program, valid only
// on the main thread while its window lives. Under the GTK engine it is a GtkWidget* (the content
// view is a GtkOverlay whose layers lie under, around and over the web view).
struct NativeView {
  void* handle = nullptr;
  bool operator==(const NativeView&) const = default;
};
enum class PageLoadEvent { Started, Finished };
enum class NewWindowResponse { Allow, Deny };

// Where a window starts: one of the program's built-in pages (a path under the asset scheme) or an
// absolute URL outside the program.
struct WindowUrl {
  enum class Kind { App, External } kind = Kind::App;
  std::string value;
  static WindowUrl app(std::string path) { return {Kind::App, std::move(path)}; }
  static WindowUrl external(std::string url) { return {Kind::External, std::move(url)}; }
};

struct NewWindowFeatures {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
};

class Window;

// A download the web view is about to start: where it proposes to write it (the Downloads folder and
// the name the server or the page suggests). The handler may replace `destination`; to let the
// download go ahead it must first have created the file there itself, for this download alone: the
// web view writes over that file, and removes it should the download fail or be cancelled.
struct DownloadRequested {
  std::string url;
  std::filesystem::path destination;
  // While the download runs the web view keeps its bytes beside the destination, under the
  // destination's name followed by this (empty: it keeps none there). It moves, or writes through a
  // link, whatever it finds under that name, so a destination is only free when that name is too.
  std::string partial_suffix;
};
// A download that ended: the path it was written to, when it got that far, and whether it succeeded.
struct DownloadFinished {
  std::string url;
  std::optional<std::filesystem::path> path;
  bool success = false;
};
using DownloadEvent = std::variant<DownloadRequested, DownloadFinished>;

// Handlers a window is built with. All run on the main thread.
using PageLoadHandler = std::function<void(const Window&, const std::string& url, PageLoadEvent)>;
using NavigationHandler = std::function<bool(const std::string& url)>;
using NewWindowHandler = std::function<NewWindowResponse(const std::string& url, const NewWindowFeatures&)>;
// For DownloadRequested, true lets the download go ahead to the (replaced) destination, which the
// handler has created for it, and false cancels it, silently: no DownloadFinished follows. For
// DownloadFinished the result means nothing.
using DownloadHandler = std::function<bool(DownloadEvent&)>;

// Every setting of a web-view window. Unset fields keep the shell's defaults.
struct WindowSpec {
  std::string label;
  WindowUrl url;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool visible = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  std::optional<LogicalPosition> traffic_light_position;  // the window buttons' place
  bool transparent = false;
  std::vector<std::string> initialization_scripts;  // top-level frame only, in order
  std::optional<std::string> user_agent_application_name;
  bool drag_drop_handler_enabled = true;
  PageLoadHandler on_page_load;
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  DownloadHandler on_download;  // none: the web view's own handling
};

// Builds one window. The fluent setters mirror WindowSpec; `build` creates the window on the main thread.
class WindowBuilder {
 public:
  WindowBuilder(std::string label, WindowUrl url);
  WindowBuilder& title(std::string value);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& visible(bool value);
  WindowBuilder& title_bar_style(TitleBarStyle value);
  WindowBuilder& hidden_title(bool value);
  WindowBuilder& traffic_light_position(LogicalPosition value);
  WindowBuilder& transparent(bool value);
  WindowBuilder& initialization_script(std::string script);
  WindowBuilder& user_agent_application_name(std::string name);
  WindowBuilder& disable_drag_drop_handler();
  WindowBuilder& on_page_load(PageLoadHandler handler);
  WindowBuilder& on_navigation(NavigationHandler handler);
  WindowBuilder& on_new_window(NewWindowHandler handler);
  WindowBuilder& on_download(DownloadHandler handler);
  const WindowSpec& spec() const { return spec_; }
  std::expected<Window, std::string> build(const AppHandle& app) &&;

 private:
  WindowSpec spec_;
};

// A handle to a window by its label. Operations are carried to the main thread when called elsewhere;
// they fail with an error text when the window no longer exists.
class Window {
 public:
  Window(std::shared_ptr<struct AppCore> core, std::string label);
  const std::string& label() const { return label_; }
  std::expected<void, std::string> show() const;
  std::expected<void, std::string> hide() const;
  std::expected<void, std::string> set_focus() const;
  std::expected<void, std::string> unminimize() const;
  std::expected<void, std::string> close() const;
  std::expected<bool, std::string> is_visible() const;
  // Whether the window has the keyboard focus (it is the active window).
  std::expected<bool, std::string> is_focused() const;
  // The URL of the page the web view shows.
  std::expected<std::string, std::string> url() const;
  std::expected<void, std::string> navigate(std::string url) const;
  // Evaluates a script in the top-level frame; the result is not awaited.
  std::expected<void, std::string> eval(std::string script) const;

  // Gives the window (and with it the whole application) the theme, or none to follow the system's
  // appearance. Carried to the main thread when called elsewhere, in order with other posted work.
  std::expected<void, std::string> set_theme(std::optional<Theme> theme) const;
  // The theme the window shows now: the one last set, or while it follows the system, the system's
  // (light when the system does not say). Answered at once, from any thread.
  std::expected<Theme, std::string> theme() const;
  // The window's native content view; none off the main thread or when the window has none.
  std::optional<NativeView> content_view() const;

 private:
  std::shared_ptr<struct AppCore> core_;
  std::string label_;
};

// Window events handed to the program's window-event handler.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized } kind;
  // For CloseRequested: keeps the window open.
  std::function<void()> prevent_close;
};

}  // namespace glintmere::shell
