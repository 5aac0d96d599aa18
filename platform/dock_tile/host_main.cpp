// glintmere-dock-host [--log-to-stdout] [<Glintmere.app>]: plays the Dock for the application bundle's
// tile in the user's session. It loads the bundle's Dock-tile plug-in, hands it one 512 x 512 tile
// that becomes the icon override of the desktop entry's icon and, where the install handed the entry
// over, the entry's Icon= (platform/dock_tile/icon_override_tile.hpp), takes the running application's own icon image (as
// the Dock does), and delivers the session's notifications until it is told to stop (SIGTERM, SIGINT,
// SIGHUP) or its session bus goes away, when it takes the tile back. While it serves it owns
// "<bundle identifier>.dockhost" on the session bus (platform/dock_host_bus.hpp), the name D-Bus
// activation starts it by. Without an argument it serves the bundle it lies in
// (<bundle>/Contents/Helpers/glintmere-dock-host). With --log-to-stdout its log lines and the
// plug-in's go to standard output instead of the system log, one a line ("<subsystem> <category>:
// <message>"), for a person or a test watching what it does.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/bundle.hpp"
#include "platform/dock_host_bus.hpp"
#include "platform/dock_tile/icon_override_tile.hpp"
#include "platform/dock_tile/plugin_loader.hpp"
#include "platform/dock_tile/session_dock_host.hpp"
#include "platform/log.hpp"

namespace {

namespace fs = std::filesystem;
using namespace glintmere::platform;

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

std::optional<fs::path> own_app_bundle() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  const fs::path bundle = self.parent_path().parent_path().parent_path();
  if (bundle.extension() != ".app") return std::nullopt;
  return bundle;
}

// The host's own lines; its executable's log also takes the plug-in's.
const LogHandle& host_log() {
  static const LogHandle log = log_create("com.glintmere.desktop.dockhost", "host");
  return log;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "glintmere-dock-host: %s\n", message.c_str());
  log_write(host_log(), LogLevel::Error, message);
  return 1;
}

// A plug-in's fault while taking or giving back the tile is written down; the host goes on.
void hand_tile(DockTilePlugIn& plugin, DockTile* tile) {
  try {
    plugin.set_dock_tile(tile);
  } catch (const std::exception& error) {
    log_write(host_log(), LogLevel::Error, std::string("the plug-in failed: ") + error.what());
  } catch (...) {
    log_write(host_log(), LogLevel::Error, "the plug-in failed");
  }
}

void log_to_stdout() {
  set_log_sink([](const LogRecord& record) {
    std::fprintf(stdout, "%.*s %.*s: %.*s\n", static_cast<int>(record.subsystem.size()), record.subsystem.data(),
                 static_cast<int>(record.category.size()), record.category.data(),
                 static_cast<int>(record.message.size()), record.message.data());
    std::fflush(stdout);
  });
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]) == "--log-to-stdout") {
    log_to_stdout();
    first = 2;
  }
  if (argc - first > 1) return fail("usage: glintmere-dock-host [--log-to-stdout] [<application bundle>]");
  const std::optional<fs::path> app = argc - first == 1 ? std::optional(fs::path(argv[first])) : own_app_bundle();
  if (!app) return fail("no application bundle given, and this host lies in none");
  const Bundle bundle = load_bundle(*app);
  if (!bundle.identifier) return fail(app->string() + " has no bundle identifier");
  const auto plugin_bundle = dock_tile_plugin_of(*app);
  if (!plugin_bundle) return fail(app->string() + " names no Dock-tile plug-in");
  const auto data_home = user_data_home();
  if (!data_home) return fail("no data folder for the icon override");

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, quit_loop, loop);

  std::unique_ptr<SessionDockHost> host = session_dock_host();
  if (!host) return fail("no session bus");
  host->on_bus_lost([loop] { g_main_loop_quit(loop); });
  // Ready for the application before the name is taken: an application that sees the host appear
  // hands it its icon image at once.
  const bool running = !host->running_applications(*bundle.identifier).empty();
  std::unique_ptr<IconOverrideTile> tile =
      icon_override_tile(IconPlaces{*data_home, system_data_dirs()}, *bundle.identifier, running);
  IconOverrideTile& served = *tile;
  const auto serving = host->serve_application(
      *bundle.identifier,
      ApplicationEvents{[&served] { served.application_launched(); }, [&served] { served.application_terminated(); },
                        [&served](std::optional<std::vector<std::uint8_t>> png) {
                          served.set_application_icon_image(std::move(png));
                        }});
  if (!serving) return fail(serving.error());
  // One host per bundle and session: a second one (autostart and D-Bus activation both starting it)
  // leaves the tile to the first.
  const std::string bus_name = dock_host_bus_name(*bundle.identifier);
  const auto claimed = host->claim_name(bus_name);
  if (!claimed) return fail(claimed.error());
  if (!*claimed) {
    log_write(host_log(), LogLevel::Default, bus_name + " is served by another host");
    std::fprintf(stdout, "already served: %s\n", bundle.identifier->c_str());
    return 0;
  }
  auto plugin = load_dock_tile_plugin(*plugin_bundle, *host);
  if (!plugin) return fail(plugin.error());

  hand_tile(*plugin->instance, tile.get());
  // Ready: a test (or a person) can tell that the tile is served.
  log_write(host_log(), LogLevel::Default, "serving " + *bundle.identifier);
  std::fprintf(stdout, "serving %s\n", bundle.identifier->c_str());
  std::fflush(stdout);
  g_main_loop_run(loop);
  hand_tile(*plugin->instance, nullptr);
  g_main_loop_unref(loop);
  return 0;
}
