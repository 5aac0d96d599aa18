#include "platform/dock.hpp"

#include <gio/gio.h>

#include <mutex>
#include <vector>

#include "platform/bundle.hpp"
#include "platform/dock_host_bus.hpp"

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

// The application's icon image as the dock host should have it, and whether a host is on the bus.
// Never destroyed: the bus watch may call in while the process ends.
struct DockIcon {
  std::mutex lock;
  std::optional<std::vector<std::uint8_t>> png;
  std::string host;        // the host's bus name; empty until the first image
  bool host_present = false;
  GDBusConnection* connection = nullptr;
};

DockIcon& dock_icon() {
  static DockIcon& icon = *new DockIcon;
  return icon;
}

// Sent without waiting for a reply: the host answers nothing the program needs.
void send_icon(GDBusConnection* connection, const std::string& host,
               const std::optional<std::vector<std::uint8_t>>& png) {
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, png ? png->data() : nullptr, png ? png->size() : 0,
                                              sizeof(std::uint8_t));
  g_dbus_connection_call(connection, host.c_str(), kDockHostPath, kDockHostInterface, kDockHostSetIconImage,
                         g_variant_new_tuple(&bytes, 1), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                         nullptr, nullptr);
}

void host_appeared(GDBusConnection* connection, const gchar*, const gchar*, gpointer) {
  DockIcon& icon = dock_icon();
  std::lock_guard guard(icon.lock);
  icon.host_present = true;
  send_icon(connection, icon.host, icon.png);
}

void host_vanished(GDBusConnection*, const gchar*, gpointer) {
  DockIcon& icon = dock_icon();
  std::lock_guard guard(icon.lock);
  icon.host_present = false;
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

void set_dock_application_icon(std::optional<std::span<const std::uint8_t>> png) {
  const auto& bundle = main_bundle();
  if (!bundle || !bundle->identifier) return;
  DockIcon& icon = dock_icon();
  std::lock_guard guard(icon.lock);
  if (png) {
    icon.png.emplace(png->begin(), png->end());
  } else {
    icon.png.reset();
  }
  if (icon.connection == nullptr) {
    // The process's shared connection, the one that owns the program's bus name.
    icon.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (icon.connection == nullptr) return;
    icon.host = dock_host_bus_name(*bundle->identifier);
    // Its first call, when the host is there already, hands the image over.
    g_bus_watch_name_on_connection(icon.connection, icon.host.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, host_appeared,
                                   host_vanished, nullptr, nullptr);
    return;
  }
  if (icon.host_present) send_icon(icon.connection, icon.host, icon.png);
}

}  // namespace glintmere::platform
