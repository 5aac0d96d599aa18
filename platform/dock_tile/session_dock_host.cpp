#include "platform/dock_tile/session_dock_host.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "platform/distributed.hpp"

namespace glintmere::platform {
namespace {

struct Observation {
  std::string name;
  NotificationCallback callback;
  bool workspace = false;
};

// A plug-in's fault in a callback must not end the host: it is written down and the host goes on.
void deliver(const Observation& observation, const Notification& notification) {
  try {
    observation.callback(notification);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[dock host] an observer of %s failed: %s\n", observation.name.c_str(), error.what());
  } catch (...) {
    std::fprintf(stderr, "[dock host] an observer of %s failed\n", observation.name.c_str());
  }
}

class SessionDockHost final : public DockHost {
 public:
  explicit SessionDockHost(GDBusConnection* bus) : bus_(bus) {
    distributed_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kDistributedInterface, kDistributedMember,
                                                      kDistributedPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                      &SessionDockHost::on_distributed, this, nullptr);
    owners_ = g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                 "NameOwnerChanged", "/org/freedesktop/DBus", nullptr,
                                                 G_DBUS_SIGNAL_FLAGS_NONE, &SessionDockHost::on_owner_changed,
                                                 this, nullptr);
  }
  ~SessionDockHost() override {
    g_dbus_connection_signal_unsubscribe(bus_, distributed_);
    g_dbus_connection_signal_unsubscribe(bus_, owners_);
    g_object_unref(bus_);
  }

  void add_distributed_observer(const void* observer, std::string name, NotificationCallback callback) override {
    observations_.emplace(observer, Observation{std::move(name), std::move(callback), false});
  }
  void add_workspace_observer(const void* observer, std::string name, NotificationCallback callback) override {
    observations_.emplace(observer, Observation{std::move(name), std::move(callback), true});
  }
  void remove_observer(const void* observer) override { observations_.erase(observer); }

  std::vector<RunningApplication> running_applications(std::string_view bundle_identifier) override {
    const std::string name(bundle_identifier);
    if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str())) return {};
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return {};
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned) return {};
    return {RunningApplication{name, false}};
  }

 private:
  // Observers may remove themselves (or others) while being told, so each round works on a copy.
  void post(bool workspace, const Notification& notification) {
    std::vector<Observation> matching;
    for (const auto& [observer, observation] : observations_)
      if (observation.workspace == workspace && observation.name == notification.name) matching.push_back(observation);
    for (const Observation& observation : matching) deliver(observation, notification);
  }

  static void on_distributed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(&s)", &name);
    static_cast<SessionDockHost*>(self)->post(false, Notification{name, std::nullopt});
  }

  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const gchar* name = nullptr;
    const gchar* old_owner = nullptr;
    const gchar* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    if (name[0] == ':') return;  // a connection's own name, not an application
    const bool appeared = old_owner[0] == '\0' && new_owner[0] != '\0';
    const bool vanished = old_owner[0] != '\0' && new_owner[0] == '\0';
    if (!appeared && !vanished) return;
    static_cast<SessionDockHost*>(self)->post(
        true, Notification{appeared ? kWorkspaceDidLaunchApplication : kWorkspaceDidTerminateApplication,
                           RunningApplication{name, vanished}});
  }

  GDBusConnection* bus_;
  guint distributed_ = 0;
  guint owners_ = 0;
  std::multimap<const void*, Observation> observations_;
};

}  // namespace

std::unique_ptr<DockHost> session_dock_host() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return nullptr;
  return std::make_unique<SessionDockHost>(bus);
}

std::expected<bool, std::string> claim_session_name(const std::string& name) {
  if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str()))
    return std::unexpected("not a bus name: " + name);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string message = error != nullptr ? error->message : "no session bus";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  constexpr guint32 kDoNotQueue = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    std::string message = error != nullptr ? error->message : "no answer";
    g_clear_error(&error);
    return std::unexpected("cannot take " + name + ": " + message);
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  constexpr guint32 kPrimaryOwner = 1;
  constexpr guint32 kAlreadyOwner = 4;
  return result == kPrimaryOwner || result == kAlreadyOwner;
}

}  // namespace glintmere::platform
