#pragma once
// A notification server for tests of the bus centre: it owns org.freedesktop.Notifications on a
// private test bus (GTestDBus), records every call, answers as told and sends the signals a person's
// clicks would make a real server send. Runs on a thread of its own.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace glintmere::testing {

struct NotifyCall {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // each value printed as GVariant text ("true", "'x'")
  std::int32_t expire_timeout = 0;
  std::uint32_t id = 0;                      // the id it was answered with
  std::string sender;                        // the caller's unique bus name
};

class NotificationServerDouble {
 public:
  // Connects to the bus at `address` and owns the server's name, with these capabilities.
  NotificationServerDouble(std::string address, std::vector<std::string> capabilities) : address_(std::move(address)),
                                                                                          capabilities_(std::move(capabilities)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      start();
      g_main_loop_run(loop_);
      stop();
      g_main_context_pop_thread_default(context_);
    });
    wait_until([this] { return owned_; });
  }

  ~NotificationServerDouble() {
    run([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // The Notify calls so far.
  std::vector<NotifyCall> calls() {
    std::lock_guard guard(mutex_);
    return calls_;
  }
  // Waits until at least `count` Notify calls arrived; false after a generous limit.
  bool wait_for_calls(std::size_t count) {
    return wait_until([&] { return calls_.size() >= count; });
  }
  std::size_t capability_questions() {
    std::lock_guard guard(mutex_);
    return capability_questions_;
  }
  // From now on GetCapabilities fails with an error, as a broken server's would.
  void refuse_capabilities() {
    std::lock_guard guard(mutex_);
    refuse_capabilities_ = true;
  }
  std::string unique_name() {
    std::lock_guard guard(mutex_);
    return unique_name_;
  }

  // Signals as a server sends them, to every listener.
  void emit_action(std::uint32_t id, const std::string& action) {
    emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
  }
  void emit_token(std::uint32_t id, const std::string& token) {
    emit("ActivationToken", g_variant_new("(us)", id, token.c_str()));
  }
  void emit_closed(std::uint32_t id, std::uint32_t reason) {
    emit("NotificationClosed", g_variant_new("(uu)", id, reason));
  }

  // Blocks until the server's thread has handled everything queued before.
  void sync() {
    bool done = false;
    run([&] {
      std::lock_guard guard(mutex_);
      done = true;
      changed_.notify_all();
    });
    wait_until([&] { return done; });
  }

 private:
  static constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)xml";

  template <class Condition>
  bool wait_until(Condition condition) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, std::chrono::seconds(20), condition);
  }

  void run(std::function<void()> job) {
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void emit(const char* member, GVariant* parameters) {
    run([this, member, parameters] {
      g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", member, parameters, nullptr);
    });
    sync();
  }

  void start() {
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                      node_->interfaces[0], &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    std::lock_guard guard(mutex_);
    unique_name_ = g_dbus_connection_get_unique_name(connection_);
    owned_ = true;
    changed_.notify_all();
  }

  void stop() {
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(node_);
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& self = *static_cast<NotificationServerDouble*>(data);
    const std::string name = method;
    if (name == "Notify") {
      NotifyCall call;
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      GVariantIter* actions = nullptr;
      GVariantIter* hints = nullptr;
      g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &call.replaces_id, &icon, &summary, &body, &actions,
                    &hints, &call.expire_timeout);
      call.sender = sender;
      call.app_name = app;
      call.app_icon = icon;
      call.summary = summary;
      call.body = body;
      const gchar* action = nullptr;
      while (g_variant_iter_next(actions, "&s", &action)) call.actions.emplace_back(action);
      const gchar* key = nullptr;
      GVariant* value = nullptr;
      while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        gchar* printed = g_variant_print(value, FALSE);
        call.hints[key] = printed;
        g_free(printed);
        g_variant_unref(value);
      }
      g_variant_iter_free(actions);
      g_variant_iter_free(hints);
      std::lock_guard guard(self.mutex_);
      call.id = ++self.next_id_;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.id));
      self.calls_.push_back(std::move(call));
      self.changed_.notify_all();
    } else if (name == "GetCapabilities") {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
      for (const auto& capability : self.capabilities_) g_variant_builder_add(&list, "s", capability.c_str());
      bool refuse = false;
      {
        std::lock_guard guard(self.mutex_);
        ++self.capability_questions_;
        refuse = self.refuse_capabilities_;
      }
      if (refuse) {
        g_variant_builder_clear(&list);
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "out of order");
      } else {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
      }
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "double", "tests", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::string address_;
  std::vector<std::string> capabilities_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool owned_ = false;
  std::string unique_name_;
  std::vector<NotifyCall> calls_;
  std::uint32_t next_id_ = 0;
  std::size_t capability_questions_ = 0;
  bool refuse_capabilities_ = false;
};

}  // namespace glintmere::testing
