#include "platform/dock_host_launch.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/autostart.hpp"
#include "platform/dock_host_bus.hpp"
#include "shell/files/read_file.hpp"
#include "shell/files/replace_file.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;

// An entry is a few lines; a larger file is not one the install wrote.
constexpr std::uint64_t kMaxEntryBytes = 64 * 1024;
// How long the session bus may take to say whether a host runs.
constexpr int kBusTimeoutMs = 5000;

void say(const std::string& line) { std::fprintf(stderr, "[glintmere] dock host: %s\n", line.c_str()); }

// The file's text; none when there is none. A file that is there but cannot be read counts as
// someone else's: `unreadable` is set.
std::optional<std::string> read_entry(const fs::path& path, bool& unreadable) {
  unreadable = false;
  auto bytes = files::read_regular_file(path, kMaxEntryBytes);
  if (bytes) return std::string(bytes->begin(), bytes->end());
  unreadable = bytes.error() != ENOENT;
  return std::nullopt;
}

bool marked_own(const std::string& text) {
  GKeyFile* file = g_key_file_new();
  bool own = false;
  if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    GError* error = nullptr;
    own = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, kDockHostEntryMark, &error) != FALSE && !error;
    g_clear_error(&error);
  }
  g_key_file_free(file);
  return own;
}

// Whether `name` has an owner on the session bus; none when the bus does not answer.
std::optional<bool> name_has_owner(const std::string& name) {
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection == nullptr) return std::nullopt;
  GVariant* reply =
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                  G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
  g_object_unref(connection);
  if (reply == nullptr) return std::nullopt;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// The host outlives the program: a session of its own, so that the program's terminal closing does
// not end it, and no hold on the program's standard streams or working folder.
void leave_session(gpointer) { ::setsid(); }

bool start_host(const fs::path& host) {
  std::string program = host.string();
  char* argv[] = {program.data(), nullptr};
  GError* error = nullptr;
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async("/", argv, nullptr, flags, leave_session, nullptr, nullptr, &error)) {
    say("cannot start " + program + ": " + (error != nullptr ? error->message : "unknown error"));
    g_clear_error(&error);
    return false;
  }
  return true;
}

}  // namespace

fs::path installed_dock_host_entry(const Bundle& bundle) {
  return bundle.path / "Contents" / "Resources" / (dock_host_bus_name(bundle.identifier.value_or("")) + ".desktop");
}

DockHostLaunch launch_dock_host(const Bundle& bundle) {
  if (!bundle.identifier) return DockHostLaunch::NotInstalled;
  bool unreadable = false;
  const std::optional<std::string> installed = read_entry(installed_dock_host_entry(bundle), unreadable);
  if (!installed) return DockHostLaunch::NotInstalled;

  const std::string name = dock_host_bus_name(*bundle.identifier);
  const auto entry = autostart_entry_path(name);
  if (!entry) {
    say(entry.error());
    return DockHostLaunch::Failed;
  }
  const std::optional<std::string> existing = read_entry(*entry, unreadable);
  const bool ours = existing && marked_own(*existing);
  const bool free = !existing && !unreadable;
  if (free || (ours && *existing != *installed && !autostart_turned_off(name).value_or(true))) {
    std::error_code error;
    fs::create_directories(entry->parent_path(), error);
    if (auto written = files::replace_file(*entry, *installed, 0666, files::Durability::Flushed); !written)
      say(written.error());
  }
  // A person's own entry decides as ours does: turned off, no host.
  if ((existing || unreadable) && autostart_turned_off(name).value_or(true)) return DockHostLaunch::TurnedOff;

  const std::optional<bool> running = name_has_owner(name);
  if (!running) {
    say("the session bus does not answer");
    return DockHostLaunch::Failed;
  }
  if (*running) return DockHostLaunch::Running;
  return start_host(bundle.path / "Contents" / "Helpers" / "glintmere-dock-host") ? DockHostLaunch::Started
                                                                                  : DockHostLaunch::Failed;
}

void keep_dock_host_running(const Bundle& bundle) {
  try {
    std::thread([bundle] { launch_dock_host(bundle); }).detach();
  } catch (const std::system_error& error) {
    say(std::string("cannot start its thread: ") + error.what());
  }
}

}  // namespace glintmere::platform
