#include "shell/app.hpp"

#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iostream>

#include "shell/app_core.hpp"
#include "shell/json/write.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/single_instance_facility.hpp"

namespace glintmere::shell {

AppCore::~AppCore() = default;

StateRegistry& AppHandle::state() const { return *core_->state; }
Authority& AppHandle::authority() const { return *core_->authority; }
runtime::Runtime& AppHandle::runtime() const { return *core_->runtime; }
const Context& AppHandle::context() const { return core_->context; }

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  for (const auto& existing : core_->backend->window_labels())
    if (existing == label) return Window(core_, existing);
  return std::nullopt;
}

std::vector<Window> AppHandle::windows() const {
  std::vector<Window> out;
  for (const auto& label : core_->backend->window_labels()) out.emplace_back(core_, label);
  return out;
}

bool AppHandle::is_main_thread() const { return core_->backend->is_main_thread(); }

std::expected<void, std::string> AppHandle::run_on_main_thread(std::function<void()> fn) const {
  return core_->backend->post_main(std::move(fn));
}

std::expected<void, std::string> AppHandle::show() const { return core_->backend->show_app(); }
std::expected<void, std::string> AppHandle::hide() const { return core_->backend->hide_app(); }
void AppHandle::use_activation_token(std::string token) const { core_->backend->use_activation_token(std::move(token)); }
PendingDialogAnswer AppHandle::show_message_dialog(MessageDialogOptions options) const {
  return core_->backend->show_message_dialog(std::move(options));
}
PendingPickedPath AppHandle::show_folder_picker(FolderPickerOptions options) const {
  return core_->backend->show_folder_picker(std::move(options));
}
PendingPickedPath AppHandle::show_save_panel(SavePanelOptions options) const {
  return core_->backend->show_save_panel(std::move(options));
}
std::expected<MenuBar, std::string> AppHandle::default_menu_bar() const { return core_->backend->default_menu_bar(); }
std::expected<void, std::string> AppHandle::set_menu(MenuBar bar) const { return core_->backend->set_menu(std::move(bar)); }
void AppHandle::on_menu_event(MenuEventHandler handler) const {
  std::lock_guard lock(core_->menu_handler_mutex);
  core_->menu_event_handler = std::move(handler);
}

std::expected<void, std::string> AppHandle::open_url(std::string url) const {
  for (const auto& facility : core_->facilities)
    if (std::holds_alternative<UrlOpenerOptions>(facility)) return core_->backend->open_url(std::move(url));
  return std::unexpected("the URL opener is not registered");
}

void AppHandle::exit(int code) const { core_->backend->request_exit(code); }
void AppHandle::restart() const { core_->backend->request_exit(kRestartCode); }

std::expected<std::filesystem::path, std::string> AppHandle::config_dir() const {
  std::string home;
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    home = entry->pw_dir;
  } else {
    return std::unexpected("no home folder");
  }
  return std::filesystem::path(home) / "Library" / "Application Support" / core_->context.config.app_identifier;
}

bool on_process_main_thread() {
  // A thread never changes, so each asks the system once.
  thread_local const bool main = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
  return main;
}

[[noreturn]] void fatal(std::string_view message, std::string_view cause) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(cause.size()), cause.data());
  std::fflush(stderr);
  std::abort();
}

namespace {

// The shell's own commands. True when `request` was one of them (and has been answered).
bool run_shell_command(const std::shared_ptr<AppCore>& core, const InvokeRequest& request) {
  const std::string app_prefix = std::string(kAppCoreSet) + "|";
  const std::string window_prefix = std::string(kWindowCoreSet) + "|";
  if (request.command == app_prefix + "version") {
    std::string text;
    json::write_string(text, core->context.package_info.version.text());
    request.resolver.resolve_json(std::move(text));
    return true;
  }
  WindowOp op;
  if (request.command == window_prefix + "start_dragging") {
    op = WindowOp::StartDragging;
  } else if (request.command == window_prefix + "internal_toggle_maximize") {
    op = WindowOp::ToggleMaximize;
  } else {
    return false;
  }
  auto done = core->backend->window_op(request.window_label, op);
  if (done) {
    request.resolver.resolve_json("null");
  } else {
    request.resolver.reject(done.error());
  }
  return true;
}

}  // namespace

std::optional<std::string> refusal_by_rights(const AppCore& core, std::string_view command,
                                             std::string_view window_label, std::string_view frame_origin) {
  const Authority& authority = *core.authority;
  const bool refused = authority.governs(command) ? !authority.allows(command, window_label, frame_origin)
                                                  : !authority.covers(window_label, frame_origin);
  if (!refused) return std::nullopt;
  return "Command " + std::string(command) + " not allowed by ACL";
}

void dispatch_invoke(const std::shared_ptr<AppCore>& core, InvokeRequest request) {
  if (auto refusal = refusal_by_rights(*core, request.command, request.window_label, request.origin)) {
    request.resolver.reject(std::move(*refusal));
    return;
  }
  if (run_shell_command(core, request)) return;
  Resolver resolver = request.resolver;
  std::string name = request.command;
  if (!core->command_handler || !core->command_handler(AppHandle(core), std::move(request)))
    resolver.reject("Command " + name + " not found");
}

void run_setup(const std::shared_ptr<AppCore>& core) {
  if (!core->setup) return;
  if (auto done = core->setup(AppHandle(core)); !done) fatal("Failed to setup app", done.error());
}

void deliver_run_event(const std::shared_ptr<AppCore>& core, RunEvent& event) {
  if (core->run_event_handler) core->run_event_handler(AppHandle(core), event);
}

void deliver_window_event(const std::shared_ptr<AppCore>& core, const std::string& label, WindowEvent& event) {
  if (core->window_event_handler) core->window_event_handler(Window(core, label), event);
}

void deliver_menu_event(const std::shared_ptr<AppCore>& core, const MenuEvent& event) {
  MenuEventHandler handler;
  {
    std::lock_guard lock(core->menu_handler_mutex);
    handler = core->menu_event_handler;  // a copy: the handler may install another one
  }
  if (handler) handler(AppHandle(core), event);
}

int App::run_return(RunEventHandler handler) {
  const auto& core = handle_.core();
  core->run_event_handler = std::move(handler);
  const int code = core->backend->run();
  core->loop_ended = true;
  return code;
}

void App::run(RunEventHandler handler) {
  const int code = run_return(std::move(handler));
  std::fflush(stdout);
  std::fflush(stderr);
  if (code == kRestartCode) {
    // The bundle may have been exchanged for an update's: its program lies at the same path and is
    // started with the same arguments.
    const auto& core = handle_.core();
    if (core->launch_arguments.empty()) core->launch_arguments.push_back(core->launch_program.string());
    std::vector<char*> argv;
    for (auto& argument : core->launch_arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (!core->launch_program.empty()) execv(core->launch_program.c_str(), argv.data());
    std::fprintf(stderr, "[glintmere] restart: %s\n",
                 core->launch_program.empty() ? "the program's path is unknown" : std::strerror(errno));
  }
  // The loop has ended and the windows are gone: nothing is left that needs destructors, and the
  // runtime's threads must not race static destruction.
  _exit(code);
}

AppBuilder::AppBuilder(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)), state_(std::make_unique<StateRegistry>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::facility(Facility facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  window_event_handler_ = std::move(handler);
  return *this;
}

std::expected<App, std::string> AppBuilder::build(Context context) {
  auto core = std::make_shared<AppCore>();
  core->context = std::move(context);
  core->state = std::move(state_);
  core->authority = std::make_unique<Authority>(&core->context.permissions);
  core->runtime = std::make_unique<runtime::Runtime>();
  core->backend = std::move(backend_);
  core->facilities = std::move(facilities_);
  core->command_handler = std::move(command_handler_);
  core->setup = std::move(setup_);
  core->window_event_handler = std::move(window_event_handler_);
  std::error_code unknown;
  core->launch_program = std::filesystem::read_symlink("/proc/self/exe", unknown);
  core->launch_arguments = process_arguments();

  for (const auto& facility : core->facilities) {
    if (const auto* options = std::get_if<SingleInstanceOptions>(&facility)) {
      auto started = start_single_instance(core, *options);
      if (!started) return std::unexpected(started.error());
    }
  }
  if (auto ready = core->backend->init(core); !ready) return std::unexpected(ready.error());
  return App(AppHandle(core));
}

}  // namespace glintmere::shell
