#include "platform/distributed.hpp"

#include <gio/gio.h>

#include <string>

namespace glintmere::platform {

void post_distributed_notification(std::string_view name) {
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
