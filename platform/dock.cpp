#include "platform/dock.hpp"

#include <gio/gio.h>

namespace glintmere::platform {
namespace {

constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";
// Docks listen on every path; this one names the program's entry.
constexpr char kPath[] = "/com/glintmere/desktop/LauncherEntry";

// The Update signal's arguments for `count` on the launcher of `app_id`: the URI and the properties
// ("count" as a 64-bit integer, "count-visible" false for 0), as a floating "(sa{sv})" value.
GVariant* launcher_entry_update(std::string_view app_id, std::uint32_t count) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count != 0));
  const std::string uri = launcher_entry_uri(app_id);
  return g_variant_new("(sa{sv})", uri.c_str(), &properties);
}

}  // namespace

std::string launcher_entry_uri(std::string_view app_id) {
  return "application://" + std::string(app_id) + ".desktop";
}

void set_badge_count(std::string_view app_id, std::uint32_t count) {
  // g_bus_get_sync hands out the process's one shared connection, on which the shell owns the
  // program's bus name: docks tie the badge to that connection and drop it when it closes.
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection == nullptr) return;
  g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "Update", launcher_entry_update(app_id, count),
                                nullptr);
  g_object_unref(connection);
}

}  // namespace glintmere::platform
