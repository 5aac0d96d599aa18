#include "platform/distributed.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <string>

namespace glintmere::platform {

namespace {

// A session bus that this process can reach without starting one: GIO would otherwise "autolaunch"
// a bus daemon of its own for a process started outside any session (a test, a shell over ssh).
bool session_bus_known() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && address[0] != '\0')
    return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && runtime[0] == '/' && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

}  // namespace

void post_distributed_notification(std::string_view name) {
  if (!session_bus_known()) return;
  // g_bus_get_sync hands out the process's one shared connection, made on first use.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  const std::string text(name);
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    g_dbus_connection_emit_signal(bus, nullptr, kDistributedPath, kDistributedInterface, kDistributedMember,
                                  g_variant_new("(s)", text.c_str()), nullptr);
    // Queued signals leave with the connection's worker; flushing makes the post reach the bus before
    // this thread goes on (an icon thread may be the process's last act).
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  g_object_unref(bus);
}

}  // namespace glintmere::platform
