#include "shell/testing/test_backend.hpp"

#include <condition_variable>

namespace glintmere::shell::testing {

namespace {

std::expected<WindowRecord*, std::string> find(std::map<std::string, WindowRecord, std::less<>>& windows,
                                              std::string_view label) {
  auto it = windows.find(label);
  if (it == windows.end()) return std::unexpected("window not found");
  return &it->second;
}

class NoAssets final : public Assets {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return std::nullopt; }
  std::vector<HashSource> hash_sources(std::string_view) const override { return {}; }
};

}  // namespace

TestBackend::TestBackend() : main_thread_(std::this_thread::get_id()) {}

std::expected<void, std::string> TestBackend::init(std::shared_ptr<AppCore> core) {
  core_ = core;
  return {};
}

bool TestBackend::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

std::expected<void, std::string> TestBackend::post_main(std::function<void()> fn) {
  {
    std::lock_guard lock(queue_mutex_);
    if (loop_ended_) return std::unexpected("the event loop has ended");
    if (!is_main_thread()) {
      queue_.push_back(std::move(fn));
      return {};
    }
  }
  fn();
  return {};
}

void TestBackend::end_loop() {
  std::lock_guard lock(queue_mutex_);
  loop_ended_ = true;
  queue_.clear();
}

std::size_t TestBackend::queued() const {
  std::lock_guard lock(queue_mutex_);
  return queue_.size();
}

std::size_t TestBackend::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++ran;
  }
}

std::expected<void, std::string> TestBackend::build_window(WindowSpec spec) {
  if (fail_build) return std::unexpected(*fail_build);
  if (!is_main_thread()) {
    // As the real engine does, a window asked for elsewhere is made on the main thread.
    auto carried = std::make_shared<WindowSpec>(std::move(spec));
    return post_main([this, carried] { (void)build_window(std::move(*carried)); });
  }
  WindowRecord record;
  record.visible = spec.visible;
  record.url = spec.url.kind == WindowUrl::Kind::App ? std::string(kAssetOrigin) + "/" + spec.url.value
                                                     : spec.url.value;
  std::string label = spec.label;
  record.spec = std::move(spec);
  windows.insert_or_assign(std::move(label), std::move(record));
  return {};
}

std::vector<std::string> TestBackend::window_labels() const {
  std::vector<std::string> out;
  for (const auto& [label, record] : windows) out.push_back(label);
  return out;
}

std::expected<void, std::string> TestBackend::window_op(std::string_view label, WindowOp op) {
  auto window = find(windows, label);
  if (!window) return std::unexpected(window.error());
  if (auto failure = fail_op.find(op); failure != fail_op.end()) return std::unexpected(failure->second);
  WindowRecord& record = **window;
  record.ops.push_back(op);
  switch (op) {
    case WindowOp::Show: record.visible = true; break;
    case WindowOp::Hide: record.visible = false; record.focused = false; break;
    case WindowOp::Focus: record.focused = true; break;
    case WindowOp::Unminimize: record.minimized = false; break;
    case WindowOp::Close: windows.erase(windows.find(label)); break;
    case WindowOp::StartDragging:
    case WindowOp::ToggleMaximize: break;
  }
  return {};
}

std::expected<bool, std::string> TestBackend::window_visible(std::string_view label) const {
  auto it = windows.find(label);
  if (it == windows.end()) return std::unexpected("window not found");
  return it->second.visible;
}

std::expected<bool, std::string> TestBackend::window_focused(std::string_view label) const {
  auto it = windows.find(label);
  if (it == windows.end()) return std::unexpected("window not found");
  return it->second.focused;
}

void TestBackend::use_activation_token(std::string token) { activation_tokens.push_back(std::move(token)); }

std::expected<std::string, std::string> TestBackend::window_url(std::string_view label) const {
  auto it = windows.find(label);
  if (it == windows.end()) return std::unexpected("window not found");
  return it->second.url;
}

std::expected<void, std::string> TestBackend::navigate(std::string_view label, std::string url) {
  auto window = find(windows, label);
  if (!window) return std::unexpected(window.error());
  (*window)->navigations.push_back(url);
  (*window)->url = std::move(url);
  return {};
}

std::expected<void, std::string> TestBackend::eval(std::string_view label, std::string script) {
  auto window = find(windows, label);
  if (!window) return std::unexpected(window.error());
  if (fail_eval) return std::unexpected(*fail_eval);
  (*window)->evaluated.push_back(std::move(script));
  return {};
}

std::expected<void, std::string> TestBackend::set_theme(std::string_view label, std::optional<Theme> theme) {
  if (!windows.contains(label)) return std::unexpected("window not found");
  if (fail_set_theme) return std::unexpected(*fail_set_theme);
  // As the real engine does, the theme is applied on the main thread, in order with posted work.
  return post_main([this, theme] {
    app_theme = theme;
    theme_requests.push_back(theme);
  });
}

std::expected<Theme, std::string> TestBackend::theme(std::string_view label) const {
  if (!windows.contains(label)) return std::unexpected("window not found");
  return app_theme.value_or(system_theme);
}

std::optional<NativeView> TestBackend::content_view(std::string_view label) const {
  if (!is_main_thread()) return std::nullopt;
  auto it = windows.find(label);
  if (it == windows.end()) return std::nullopt;
  return NativeView{it->second.content.get()};
}

std::expected<void, std::string> TestBackend::show_app() {
  if (fail_show_app) return std::unexpected(*fail_show_app);
  app_hidden = false;
  return {};
}

std::expected<void, std::string> TestBackend::hide_app() {
  app_hidden = true;
  return {};
}

PendingDialogAnswer TestBackend::show_message_dialog(MessageDialogOptions options) {
  auto [answer, pending] = runtime::oneshot<DialogAnswer>();
  std::lock_guard lock(dialog_mutex_);
  dialogs_.push_back({std::move(options), is_main_thread(), false});
  dialog_answers_.push_back(std::move(answer));
  return std::move(pending);
}

std::vector<TestBackend::ShownDialog> TestBackend::dialogs() const {
  std::lock_guard lock(dialog_mutex_);
  return dialogs_;
}

bool TestBackend::answer_dialog(std::size_t index, DialogAnswer answer) {
  std::lock_guard lock(dialog_mutex_);
  if (index >= dialogs_.size() || dialogs_[index].answered) return false;
  dialogs_[index].answered = true;
  return dialog_answers_[index].send(std::move(answer));
}

bool TestBackend::drop_dialog(std::size_t index) {
  std::lock_guard lock(dialog_mutex_);
  if (index >= dialogs_.size() || dialogs_[index].answered) return false;
  dialogs_[index].answered = true;
  dialog_answers_[index] = runtime::Sender<DialogAnswer>();  // closes the channel without a value
  return true;
}

PendingPickedPath TestBackend::show_folder_picker(FolderPickerOptions options) {
  auto [answer, pending] = runtime::oneshot<PickedPath>();
  std::lock_guard lock(dialog_mutex_);
  pickers_.push_back({ShownPicker::Kind::Folder, std::move(options.title), {}, std::move(options.start_folder),
                      std::move(options.parent_window), is_main_thread(), false});
  picker_answers_.push_back(std::move(answer));
  return std::move(pending);
}

PendingPickedPath TestBackend::show_save_panel(SavePanelOptions options) {
  auto [answer, pending] = runtime::oneshot<PickedPath>();
  std::lock_guard lock(dialog_mutex_);
  pickers_.push_back({ShownPicker::Kind::Save, std::move(options.title), std::move(options.file_name),
                      std::move(options.start_folder), std::move(options.parent_window), is_main_thread(), false});
  picker_answers_.push_back(std::move(answer));
  return std::move(pending);
}

std::vector<TestBackend::ShownPicker> TestBackend::pickers() const {
  std::lock_guard lock(dialog_mutex_);
  return pickers_;
}

bool TestBackend::answer_picker(std::size_t index, PickedPath answer) {
  std::lock_guard lock(dialog_mutex_);
  if (index >= pickers_.size() || pickers_[index].answered) return false;
  pickers_[index].answered = true;
  return picker_answers_[index].send(std::move(answer));
}

bool TestBackend::drop_picker(std::size_t index) {
  std::lock_guard lock(dialog_mutex_);
  if (index >= pickers_.size() || pickers_[index].answered) return false;
  pickers_[index].answered = true;
  picker_answers_[index] = runtime::Sender<PickedPath>();  // closes the channel without a value
  return true;
}

std::optional<bool> TestBackend::deliver_download(std::string_view label, DownloadEvent& event) {
  auto window = find(windows, label);
  if (!window || !(*window)->spec.on_download) return std::nullopt;
  const DownloadHandler handler = (*window)->spec.on_download;  // a copy: the handler may close the window
  return handler(event);
}

std::expected<MenuBar, std::string> TestBackend::default_menu_bar() {
  if (fail_default_menu) return std::unexpected(*fail_default_menu);
  if (default_menu) return *default_menu;
  auto core = core_.lock();
  return standard_menu_bar(core ? core->context.package_info.name : "Glintmere");
}

std::expected<void, std::string> TestBackend::set_menu(MenuBar bar) {
  if (fail_set_menu) return std::unexpected(*fail_set_menu);
  menu = std::move(bar);
  return {};
}

std::expected<void, std::string> TestBackend::open_url(std::string url) {
  if (fail_open_url) return std::unexpected(*fail_open_url);
  opened_urls.push_back(std::move(url));
  return {};
}

void TestBackend::click_menu(std::string id) {
  if (auto core = core_.lock()) deliver_menu_event(core, MenuEvent{std::move(id)});
}

void TestBackend::request_exit(int code) {
  // As the real loop does, a request from another thread is taken up on the main thread.
  if (!is_main_thread()) {
    (void)post_main([this, code] { request_exit(code); });
    return;
  }
  exit_requests.push_back(code);
  bool prevented = false;
  RunEvent event = ExitRequested{code, [&prevented, code] {
                                   if (code != kRestartCode) prevented = true;
                                 }};
  if (auto core = core_.lock()) deliver_run_event(core, event);
  if (!prevented) exited = code;
}

int TestBackend::run() {
  auto core = core_.lock();
  run_setup(core);
  RunEvent ready = Ready{};
  deliver_run_event(core, ready);
  return exited.value_or(0);
}

void TestBackend::deliver(RunEvent event) {
  if (auto* exit = std::get_if<ExitRequested>(&event); exit && !exit->prevent_exit) {
    // Give outside exit requests the same hold-back a real loop offers.
    auto code = exit->code;
    bool prevented = false;
    exit->prevent_exit = [&prevented, code] {
      if (code != kRestartCode) prevented = true;
    };
    deliver_run_event(core_.lock(), event);
    if (!prevented) exited = code.value_or(0);
    return;
  }
  deliver_run_event(core_.lock(), event);
}

void TestBackend::set_page(std::string_view label, std::string url) {
  if (auto window = find(windows, label)) (*window)->url = std::move(url);
}

Reply TestBackend::invoke(std::string window_label, std::string origin, std::string command, InvokeBody body) {
  struct Capture final : ReplySink {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Reply> reply;
    void send(Reply r) override {
      std::lock_guard lock(mutex);
      reply = std::move(r);
      ready.notify_all();
    }
  };
  auto capture = std::make_shared<Capture>();
  {
    InvokeRequest request{std::move(command), std::move(body), Resolver(capture), std::move(window_label),
                          std::move(origin)};
    dispatch_invoke(core_.lock(), std::move(request));
  }
  // Task commands answer from a worker; main-thread work they post is run here while waiting.
  std::unique_lock lock(capture->mutex);
  while (!capture->reply) {
    lock.unlock();
    run_pending();
    lock.lock();
    capture->ready.wait_for(lock, std::chrono::milliseconds(5));
  }
  return *capture->reply;
}

AppBuilder test_builder(TestBackend** backend) {
  auto owned = std::make_unique<TestBackend>();
  if (backend) *backend = owned.get();
  return AppBuilder(std::move(owned));
}

Context test_context(std::unique_ptr<Assets> assets) {
  Context context;
  context.config.product_name = "Glintmere";
  context.config.version = "0.8.0";
  context.config.app_identifier = "com.glintmere.desktop";
  context.assets = assets ? std::move(assets) : std::make_unique<NoAssets>();
  context.package_info = {"Glintmere", {0, 8, 0}, "", "", "glintmere-desktop"};
  context.permissions = shell_permission_sets();
  // The updater's configuration as the program compiles it in, with the key of a published minisign
  // test vector.
  context.config.plugin_config["updater"] = {
      {"endpoints", {"https://mail.example.com/api/desktop/update/{{target}}/{{arch}}/{{current_version}}"}},
      {"pubkey",
       "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTc2MjBGMTg0MkI0RTgxRgpSV1FmNkxSQ0dBOWk1M21sWWVjTzRJelQ1"
       "MVRHUHB2V3VjTlNDaDFDQk0wUVRhTG43M1k3R0ZPMwo="},
      {"windows", {{"installMode", "passive"}}}};
  return context;
}

}  // namespace glintmere::shell::testing
