// The desktop program's entry: from the process's start to the event loop, which never returns.
#include <pthread.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/bundle.hpp"
#include "platform/dock_host_launch.hpp"
#include "platform/gtk/application_icon.hpp"
#include "platform/gtk/gtk_view_system.hpp"
#include "shell/app.hpp"
#include "shell/app_core.hpp"
#include "shell/updater/self_updater.hpp"
#include "src/commands/dispatch_command.hpp"
#include "src/context/app_context.hpp"
#include "src/context/built_in_pages.hpp"
#include "src/appearance/icon_system.hpp"
#include "src/downloads/download_state.hpp"
#include "src/mail_links/receive_mail_links.hpp"
#include "src/mail_links/waiting.hpp"
#include "src/main/compiled_settings.hpp"
#include "src/main/origin.hpp"
#include "src/main/run_events.hpp"
#include "src/main/setup_app.hpp"
#include "src/main/window_events.hpp"
#include "src/notifications/real_notification_services.hpp"
#include "src/quit/quitting.hpp"

namespace {

using namespace glintmere;

url::Url parse_origin(const char* text, const char* fatal_message) {
  auto parsed = url::parse(text);
  if (!parsed) shell::fatal(fatal_message, parsed.error());
  return *parsed;
}

struct ContextJob {
  AppAssets assets;
  BuildSettings settings;
  std::optional<AppContext> context;
};

void* build_context_thread(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  job->context = build_app_context(job->assets, job->settings);
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
AppContext build_context_on_thread(BuildSettings settings) {
  ContextJob job{AppAssets(built_in_pages), std::move(settings), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) shell::fatal("unable to create thread with 8MiB stack", std::strerror(error));
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

}  // namespace

int main(int argc, char** argv) {
  // The links the program was started with: every argument after its path.
  std::vector<std::string> launch_args(argv + (argc > 0 ? 1 : 0), argv + argc);

  url::Url production = parse_origin(PRODUCTION_ORIGIN, "PRODUCTION_ORIGIN is a valid URL");
  url::Url accounts = parse_origin(ACCOUNTS_ORIGIN, "ACCOUNTS_ORIGIN is a valid URL");

#ifdef GLINTMERE_PAGE_CONSOLE
  shell::write_page_consoles();
#endif
  shell::AppBuilder builder = shell::default_builder();
  builder.facility(shell::SingleInstanceOptions{handle_second_launch})
      .facility(shell::WindowStateOptions{".window-state.json",
                                          shell::kStateSize | shell::kStatePosition | shell::kStateMaximized |
                                              shell::kStateDecorations | shell::kStateFullscreen,
                                          is_main_label})
      .facility(shell::NotificationOptions{})
      .facility(shell::UrlOpenerOptions{})
      .facility(shell::UpdaterOptions{shell::updater::self_updater})
      .facility(shell::LaunchAtLoginOptions{shell::LaunchAtLoginOptions::Mechanism::LaunchAgent, {}});

  builder.invoke_handler(dispatch_command);

  builder.manage<InFlight>().manage<Choices>().manage<PickerBusy>().manage<Quitting>().manage<Waiting>().manage<Origin>(
      Origin{production});
  // The system services behind notifications, the Dock badge and the pasteboard.
  builder.manage<NotificationServices>(real_notification_services());
  builder.manage<platform::ViewSystem>(platform::gtk_view_system());
  builder.manage<IconSystem>(system_icon_system(platform::set_application_icon_image));

  builder.setup([production, accounts, launch_args = std::move(launch_args)](const shell::AppHandle& app) {
    return setup_app(app, production, accounts, launch_args);
  })
      .on_window_event(handle_window_event);

  AppContext context = build_context_on_thread(
      BuildSettings{production.origin().ascii_serialization(), UPDATER_PUBKEY, PROGRAM_VERSION});

  auto app = builder.build(std::move(context));
  if (!app) shell::fatal("error while building Glintmere", app.error());
  // The Dock is part of the system on macOS; here its stand-in, the session's dock host, is kept
  // running by the installed program (a second launch has ended inside build()).
  if (const auto& bundle = platform::main_bundle()) platform::keep_dock_host_running(*bundle);
  app->run(handle_run_event);
}
