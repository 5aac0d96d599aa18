#pragma once
// The application's shared internals, owned jointly by every AppHandle. Backends reach the program's
// handlers only through the functions below, so the rights check and the reply rules live in one place.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/backend.hpp"

namespace glintmere::shell {

class SingleInstanceGuard;
class WindowStateStore;

struct AppCore {
  Context context;
  std::unique_ptr<StateRegistry> state;
  std::unique_ptr<Authority> authority;
  std::unique_ptr<runtime::Runtime> runtime;
  std::unique_ptr<Backend> backend;
  std::vector<Facility> facilities;
  CommandHandler command_handler;
  SetupHook setup;
  WindowEventHandler window_event_handler;
  RunEventHandler run_event_handler;
  std::mutex menu_handler_mutex;  // "menu handler lock": guards `menu_event_handler` only
  MenuEventHandler menu_event_handler;
  std::shared_ptr<WindowStateStore> window_state;  // set when that facility is registered
  std::shared_ptr<void> single_instance;           // keeps the first instance's guard alive
  std::atomic<bool> loop_ended{false};
  // What a restart starts again: the program file as it was found at start and the arguments it was
  // given, program path first.
  std::filesystem::path launch_program;
  std::vector<std::string> launch_arguments;

  ~AppCore();
};

// The refusal a call gets from its rights alone, which the transport asks for before it reads the call's
// payload, so that a frame without rights cannot make the program take anything in: "Command {name}
// not allowed by ACL" when a permission governs the command and the window and frame origin are not
// granted it, or when no capability covers that window and frame origin at all (such a frame may call
// nothing, not even a name the table does not know). Nothing when the call may go on. Any thread.
std::optional<std::string> refusal_by_rights(const AppCore& core, std::string_view command,
                                             std::string_view window_label, std::string_view frame_origin);

// A page's command call, as the transport received it. Checks the rights of the calling window and frame
// origin, answers the shell's own commands, and hands the rest to the program's command handler.
// Refused: "Command {name} not allowed by ACL"; unknown: "Command {name} not found". Main thread.
void dispatch_invoke(const std::shared_ptr<AppCore>& core, InvokeRequest request);

// dispatch_invoke for a call whose rights refusal_by_rights found good on this same turn of the main
// loop: the transport that checked them before taking the payload in, and has it at once, spares the
// call a second look (a payload that had to be waited for is dispatched with dispatch_invoke, rights
// having had time to change). Main thread.
void dispatch_allowed_invoke(const std::shared_ptr<AppCore>& core, InvokeRequest request);

// Runs the setup hook once; an error stops the program with "Failed to setup app: " and the error.
void run_setup(const std::shared_ptr<AppCore>& core);

// Hands a run event to the program's handler. Main thread.
void deliver_run_event(const std::shared_ptr<AppCore>& core, RunEvent& event);

// Hands a window event to the program's handler, then to the window-state store. Main thread.
void deliver_window_event(const std::shared_ptr<AppCore>& core, const std::string& label, WindowEvent& event);

// Hands a click on a custom menu item to the program's menu-event handler, if one is installed. Main
// thread.
void deliver_menu_event(const std::shared_ptr<AppCore>& core, const MenuEvent& event);

// Writes the fatal message ("<message>: <cause>") to standard error and aborts.
[[noreturn]] void fatal(std::string_view message, std::string_view cause);

}  // namespace glintmere::shell
