#include "platform/extension/extension_main.hpp"

#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/bundle.hpp"
#include "platform/workspace_open.hpp"
#include "platform/extension/command_line_items.hpp"
#include "platform/extension/window_host.hpp"

namespace glintmere::platform::extension {
namespace {

void write_out(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The request the tool's controller works on; it ends the main loop when it is completed or
// cancelled.
class HostContext final : public ExtensionContext {
 public:
  HostContext(std::vector<ExtensionItem> items, GMainLoop* loop) : items_(std::move(items)), loop_(loop) {}

  const std::vector<ExtensionItem>& input_items() const override { return items_; }
  void complete_request() override { end(std::nullopt); }
  void cancel_request(const Error& error) override { end(error); }

  bool ended() const { return ended_; }
  const std::optional<Error>& failure() const { return failure_; }

 private:
  void end(std::optional<Error> failure) {
    // Only the first answer counts, as the system takes one.
    if (ended_) return;
    ended_ = true;
    failure_ = std::move(failure);
    g_main_loop_quit(loop_);
  }

  std::vector<ExtensionItem> items_;
  GMainLoop* loop_;
  bool ended_ = false;
  std::optional<Error> failure_;
};

// The name people know the tool by: its bundle's display name, else its bundle name, else the
// program's file name.
std::string display_name(const char* program) {
  if (const auto& bundle = main_bundle()) {
    if (auto plist = read_info_plist(bundle->path / "Contents" / "Info.plist")) {
      for (const char* key : {"CFBundleDisplayName", "CFBundleName"})
        if (auto found = plist->strings.find(key); found != plist->strings.end() && !found->second.empty())
          return found->second;
    }
  }
  return std::filesystem::path(program).filename().string();
}

}  // namespace

int extension_main(int argc, char** argv, const PrincipalFactory& make_principal) {
  const char* program = argc > 0 ? argv[0] : "share";
  const std::string program_name = std::filesystem::path(program).filename().string();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::error_code error;
  std::filesystem::path working_folder = std::filesystem::current_path(error);
  if (error) working_folder = "/";

  auto invocation = parse_command_line(arguments, working_folder);
  if (!invocation) {
    write_out(stderr, program_name + ": " + invocation.error() + "\n" + usage_text(program_name));
    return 2;
  }
  if (invocation->help) {
    write_out(stdout, usage_text(program_name));
    return 0;
  }

  // The window's class is the tool's identifier, so that desktops match it with its desktop entry.
  if (const auto& bundle = main_bundle(); bundle && bundle->identifier) g_set_prgname(bundle->identifier->c_str());
  const std::string title = display_name(program);
  g_set_application_name(title.c_str());

  auto items = command_line_items(*invocation);
  if (!items) {
    write_out(stderr, program_name + ": " + items.error() + "\n");
    return 1;
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto context = std::make_shared<HostContext>(std::move(*items), loop);
  std::unique_ptr<ViewController> controller = make_principal();
  controller->extension_context = context;
  controller->loadView();
  // The controller's work runs on the system queue from here on; the window module is loaded, the
  // display opened and the window shown meanwhile.
  controller->viewDidLoad();
  // A share ends by handing its link to the program over the session bus. Connected now, while the
  // work goes on: later, the toolkit's loading would hold up GIO's own module loading that connecting
  // needs, on whatever thread connects.
  prepare_to_open_urls();
  std::string missing;
  const auto host = load_window_host(main_bundle(), missing);
  if (!host) write_out(stderr, program_name + ": no window: " + missing + "\n");
  const bool display = host && (*host)->open_display();
  void* window = nullptr;
  if (display && controller->view)
    window = (*host)->show_view(&*controller->view, controller->preferred_content_size, title.c_str());
  if (!context->ended()) g_main_loop_run(loop);
  if (window != nullptr) (*host)->close_window(window);

  int status = 0;
  if (const auto& failure = context->failure()) {
    const std::string message = localized_description(*failure);
    write_out(stderr, one_line(message) + "\n");
    if (display) (*host)->run_error_alert(message.c_str(), title.c_str());
    status = 1;
  }
  controller.reset();
  g_main_loop_unref(loop);
  return status;
}

}  // namespace glintmere::platform::extension
