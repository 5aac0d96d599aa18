#include "shell/gtk/app_bus.hpp"

#include <string>
#include <vector>

#include "shell/opened_urls.hpp"
#include "shell/run_event.hpp"
#include "shell/runtime/failure_line.hpp"

namespace glintmere::shell::gtk {
namespace {

// Desktop Entry Specification, "D-Bus Activation": the interface a DBusActivatable application exports.
constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate">
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

void deliver(Engine& engine, RunEvent event) {
  if (auto core = engine.core.lock()) deliver_run_event(core, event);
}

// The platform data of Activate and Open carries the launcher's startup-notification id (X11) or
// activation token (Wayland), which lets the program's window take the focus.
void take_startup_id(Engine& engine, GVariant* platform_data) {
  for (const char* key : {"activation-token", "desktop-startup-id"}) {
    const gchar* id = nullptr;
    if (g_variant_lookup(platform_data, key, "&s", &id) && id && *id) {
      engine.startup_id = id;
      return;
    }
  }
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  Engine& engine = *static_cast<Engine*>(data);
  // Answered first: the caller (the desktop, a launcher) must not wait on what the program does next,
  // which may be a dialog or an exit.
  const std::string name = method;
  GVariant* kept = g_variant_ref(parameters);
  g_dbus_method_invocation_return_value(invocation, nullptr);

  if (name == "Activate") {
    GVariant* platform_data = g_variant_get_child_value(kept, 0);
    take_startup_id(engine, platform_data);
    g_variant_unref(platform_data);
    deliver(engine, Reopen{});
  } else if (name == "Open") {
    std::vector<std::string> texts;
    GVariantIter* uris = nullptr;
    GVariant* platform_data = nullptr;
    g_variant_get(kept, "(as@a{sv})", &uris, &platform_data);
    take_startup_id(engine, platform_data);
    g_variant_unref(platform_data);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) texts.emplace_back(uri);
    g_variant_iter_free(uris);
    deliver(engine, opened_urls(texts));
  } else if (name == "ActivateAction") {
    const gchar* action = nullptr;
    g_variant_get(kept, "(&s@av@a{sv})", &action, nullptr, nullptr);
    // "quit" is the one action the desktop may ask for (a dock's or a launcher's quit item); others
    // are not ours and are ignored.
    if (std::string(action) == "quit") engine.request_exit(std::nullopt);
  }
  g_variant_unref(kept);
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

std::string object_path_for(const std::string& name) {
  std::string path = "/" + name;
  // Desktop Entry Specification: the object path is the name with "." as "/" and "-" as "_".
  for (char& c : path) {
    if (c == '.') {
      c = '/';
    } else if (c == '-') {
      c = '_';
    }
  }
  return path;
}

}  // namespace

void AppBus::start(Engine& engine, const std::string& name) {
  if (owner_id_ != 0) return;
  if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str())) {
    runtime::write_line_to_stderr("[glintmere] session bus: `" + name + "` is not a bus name; not registering");
    return;
  }
  engine_ = &engine;
  path_ = object_path_for(name);
  // No queueing and no replacement: the single-instance guard has already made sure this is the only
  // instance, so a name held by someone else is reported, not waited for.
  owner_id_ = g_bus_own_name(G_BUS_TYPE_SESSION, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus_acquired,
                             nullptr, on_name_lost, this, nullptr);
}

void AppBus::on_bus_acquired(GDBusConnection* connection, const gchar*, gpointer data) {
  auto& bus = *static_cast<AppBus*>(data);
  GError* error = nullptr;
  bus.registration_id_ = g_dbus_connection_register_object(connection, bus.path_.c_str(), interface_info(), &kVTable,
                                                          bus.engine_, nullptr, &error);
  if (bus.registration_id_ == 0) {
    runtime::write_line_to_stderr(std::string("[glintmere] session bus: cannot export ") + bus.path_ + ": " +
                                  (error ? error->message : "unknown error"));
    g_clear_error(&error);
    return;
  }
  bus.connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
}

void AppBus::on_name_lost(GDBusConnection* connection, const gchar* name, gpointer) {
  if (connection == nullptr) {
    runtime::write_line_to_stderr("[glintmere] session bus: not available; running without it");
  } else {
    runtime::write_line_to_stderr(std::string("[glintmere] session bus: the name ") + name +
                                  " belongs to another program");
  }
}

void AppBus::stop() {
  if (registration_id_ != 0 && connection_) g_dbus_connection_unregister_object(connection_, registration_id_);
  registration_id_ = 0;
  if (connection_) g_object_unref(connection_);
  connection_ = nullptr;
  if (owner_id_ != 0) g_bus_unown_name(owner_id_);
  owner_id_ = 0;
}

}  // namespace glintmere::shell::gtk
