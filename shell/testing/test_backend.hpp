#pragma once
// The shell's test double: windows, the loop and the command channel kept as plain records, so the
// program's logic can be driven and observed without a display.
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/app.hpp"
#include "shell/app_core.hpp"
#include "shell/backend.hpp"

namespace glintmere::shell::testing {

// A native view of the double: a tree of plain records that the platform's view calls of a test
// work on. Attributes name what the view shows ("material" = "13", ...).
struct TestView {
  int tag = 0;
  std::map<std::string, std::string> attributes;
  TestView* superview = nullptr;
  std::vector<std::unique_ptr<TestView>> subviews;  // back to front
};

struct WindowRecord {
  WindowSpec spec;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  std::string url;                     // the page the web view shows
  std::vector<std::string> evaluated;  // scripts, in order
  std::vector<std::string> navigations;
  std::vector<WindowOp> ops;
  // The content view; its subviews the window's layers. Held apart so the record can move.
  std::unique_ptr<TestView> content = std::make_unique<TestView>();
};

class TestBackend final : public Backend {
 public:
  TestBackend();

  // Backend
  std::expected<void, std::string> init(std::shared_ptr<AppCore> core) override;
  bool is_main_thread() const override;
  std::expected<void, std::string> post_main(std::function<void()> fn) override;
  std::expected<void, std::string> build_window(WindowSpec spec) override;
  std::vector<std::string> window_labels() const override;
  std::expected<void, std::string> window_op(std::string_view label, WindowOp op) override;
  std::expected<bool, std::string> window_visible(std::string_view label) const override;
  std::expected<bool, std::string> window_focused(std::string_view label) const override;
  void use_activation_token(std::string token) override;
  std::expected<std::string, std::string> window_url(std::string_view label) const override;
  std::expected<void, std::string> navigate(std::string_view label, std::string url) override;
  std::expected<void, std::string> eval(std::string_view label, std::string script) override;
  std::expected<void, std::string> set_theme(std::string_view label, std::optional<Theme> theme) override;
  std::expected<Theme, std::string> theme(std::string_view label) const override;
  std::optional<NativeView> content_view(std::string_view label) const override;
  std::expected<void, std::string> show_app() override;
  std::expected<void, std::string> hide_app() override;
  PendingDialogAnswer show_message_dialog(MessageDialogOptions options) override;
  PendingPickedPath show_folder_picker(FolderPickerOptions options) override;
  PendingPickedPath show_save_panel(SavePanelOptions options) override;
  std::expected<MenuBar, std::string> default_menu_bar() override;
  std::expected<void, std::string> set_menu(MenuBar bar) override;
  std::expected<void, std::string> open_url(std::string url) override;
  void request_exit(int code) override;
  int run() override;

  // What a test arranges.
  std::optional<std::string> fail_build;            // build_window answers this error
  std::map<WindowOp, std::string> fail_op;          // window_op answers this error for the op
  std::optional<std::string> fail_eval;
  std::optional<std::string> fail_show_app;
  void end_loop();  // from now on post_main fails and queued closures are dropped
  std::optional<MenuBar> default_menu;       // default_menu_bar answers this (else the shell's standard bar)
  std::optional<std::string> fail_default_menu;
  std::optional<std::string> fail_set_menu;
  std::optional<std::string> fail_open_url;
  std::optional<std::string> fail_set_theme;
  Theme system_theme = Theme::Light;  // what the system's appearance is while no theme is set

  // What a test observes or drives.
  std::map<std::string, WindowRecord, std::less<>> windows;
  std::vector<int> exit_requests;  // codes, in order, as the main thread took them up
  std::optional<int> exited;       // set when an exit request went through
  bool app_hidden = false;
  std::vector<std::string> activation_tokens;  // handed to the shell, in order
  std::optional<MenuBar> menu;            // the menu bar last set
  std::vector<std::string> opened_urls;   // handed to the default handler, in order (main thread)
  std::optional<Theme> app_theme;         // the theme last set; none follows the system
  std::vector<std::optional<Theme>> theme_requests;  // in the order the main thread took them up
  void click_menu(std::string id);        // a click on a custom item, as the loop delivers it
  std::size_t run_pending();       // runs queued main-thread closures; returns how many ran
  std::size_t queued() const;      // main-thread closures waiting to run
  void deliver(RunEvent event);    // as the loop would, on the main thread
  void set_page(std::string_view label, std::string url);
  // A page's command call as the transport would hand it over; returns the reply once answered.
  Reply invoke(std::string window_label, std::string origin, std::string command,
               InvokeBody body = nlohmann::json::object());
  std::shared_ptr<AppCore> core() const { return core_.lock(); }

  // Message alerts, in the order they were put up. A test answers one (by its index) as a person
  // would, or drops it unanswered as an alert destroyed under the program would be.
  struct ShownDialog {
    MessageDialogOptions options;
    bool on_main_thread = false;  // where it was put up
    bool answered = false;
  };
  std::vector<ShownDialog> dialogs() const;
  bool answer_dialog(std::size_t index, DialogAnswer answer);
  bool drop_dialog(std::size_t index);

  // Folder pickers and save panels, in the order they were opened; a test answers one with a path or
  // a cancel (an empty PickedPath), or drops it unanswered.
  struct ShownPicker {
    enum class Kind { Folder, Save } kind = Kind::Folder;
    std::string title;
    std::string file_name;  // Save only
    std::optional<std::filesystem::path> start_folder;
    std::optional<std::string> parent_window;
    bool on_main_thread = false;
    bool answered = false;
  };
  std::vector<ShownPicker> pickers() const;
  bool answer_picker(std::size_t index, PickedPath answer);
  bool drop_picker(std::size_t index);

  // A download event of window `label` as the web view reports it: runs the window's download handler
  // and returns its result; nullopt when the window or its handler is missing.
  std::optional<bool> deliver_download(std::string_view label, DownloadEvent& event);

 private:
  std::vector<ShownPicker> pickers_;
  std::vector<runtime::Sender<PickedPath>> picker_answers_;
  mutable std::mutex dialog_mutex_;
  std::vector<ShownDialog> dialogs_;
  std::vector<runtime::Sender<DialogAnswer>> dialog_answers_;

  std::weak_ptr<AppCore> core_;
  std::thread::id main_thread_;
  mutable std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool loop_ended_ = false;
};

// A builder over the test double; `backend` receives a pointer to it (owned by the app).
AppBuilder test_builder(TestBackend** backend);

// A minimal context for tests: identifier, version 0.8.0, the shell's permission sets, the updater's
// configuration and an empty page table unless one is given.
Context test_context(std::unique_ptr<Assets> assets = nullptr);

}  // namespace glintmere::shell::testing
