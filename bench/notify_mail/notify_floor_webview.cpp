// notify_floor_webview: the floor of a new-mail notification. One GTK 3 window holding one WebKitGTK
// 4.1 web view that loads the given page and gives it the program's kind of invoke function (a POST of
// a JSON body to glintmere-ipc://localhost/<command>). The handler reads the body as the program's
// does and hands the call to a worker thread, which sends the Notify the program sends for the same
// title and body (the same app name, icon, actions and hints) over the session bus with GDBus and,
// when the server has answered, hands "null" back to the main thread: no command table, no argument
// rules, no notification centre, no task runtime.
//
//   notify_floor_webview --app-icon <uri> --desktop-entry <name> <page URL>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "floor_window.hpp"

namespace {

using namespace glintmere::bench;

std::string app_icon;
std::string desktop_entry;

struct Call {
  WebKitURISchemeRequest* request = nullptr;
  std::string origin;
  std::string body;
  std::string error;  // set: the answer is this error instead of null
};

gboolean answer(gpointer data) {
  auto* call = static_cast<Call*>(data);
  if (call->error.empty())
    answer_call(call->request, call->origin, 200, "application/json", std::string("null"));
  else
    answer_call(call->request, call->origin, 400, "text/plain; charset=utf-8", call->error);
  g_object_unref(call->request);
  delete call;
  return G_SOURCE_REMOVE;
}

// The worker: one thread running a main context of its own, as a program would that keeps one
// long-lived bus connection and answers from its replies. Calls are handed to it with
// g_main_context_invoke (one wake-up); the bus's answer comes back on it, and the page's answer goes to
// the main thread.
struct Worker {
  GMainContext* context = nullptr;
  GDBusConnection* bus = nullptr;
};

Worker worker;

// Starts the worker and returns once it owns its context and holds its connection, so that no call
// can find it half made.
void start_worker() {
  auto ready = std::make_shared<std::promise<void>>();
  auto made = ready->get_future();
  worker.context = g_main_context_new();
  std::thread([ready] {
    g_main_context_push_thread_default(worker.context);
    worker.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(worker.context, FALSE);
    ready->set_value();
    g_main_loop_run(loop);
  }).detach();
  made.wait();
}

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
  } else {
    call->error = error ? error->message : "no answer";
    g_clear_error(&error);
  }
  g_main_context_invoke(nullptr, answer, call);
}

// What the program sends for a notification without target, sound or code, shown while its window
// has the focus. On the worker's thread.
gboolean send_notify(gpointer data) {
  auto* call = static_cast<Call*>(data);
  const auto args = nlohmann::json::parse(call->body, nullptr, false);
  GDBusConnection* bus = worker.bus;
  if (!bus || !args.is_object() || !args.value("title", nlohmann::json()).is_string() ||
      !args.value("body", nlohmann::json()).is_string()) {
    call->error = bus ? "the call carries no title and body" : "no session bus";
    g_main_context_invoke(nullptr, answer, call);
    return G_SOURCE_REMOVE;
  }
  const std::string title = args["title"], body = args["body"];
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry.c_str()));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "Glintmere", 0u, app_icon.c_str(), title.c_str(), body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_reply, call);
  return G_SOURCE_REMOVE;
}

void receive_call(WebKitURISchemeRequest* request, gpointer) {
  if (is_preflight(request)) return answer_preflight(request, call_origin(request));
  auto* call = new Call;
  call->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  call->origin = call_origin(request);
  if (call_command(request) != "notify_new_mail") {
    call->error = "the floor knows notify_new_mail only";
    answer(call);
    return;
  }
  read_call_body(request, [call](std::string body) {
    call->body = std::move(body);
    g_main_context_invoke(worker.context, send_notify, call);
  });
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* page = nullptr;
  bool usable = true;
  for (int i = 1; i < argc && usable; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--app-icon" && i + 1 < argc) {
      app_icon = argv[++i];
    } else if (arg == "--desktop-entry" && i + 1 < argc) {
      desktop_entry = argv[++i];
    } else {
      usable = !page && !arg.starts_with("--");
      page = argv[i];
    }
  }
  if (!usable || !page || desktop_entry.empty()) {
    std::fprintf(stderr, "usage: notify_floor_webview --app-icon <uri> --desktop-entry <name> <page URL>\n");
    return 2;
  }
  start_worker();
  register_command_scheme(receive_call, nullptr);
  run_floor_window("Glintmere notification floor", kInvokeScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, page);
  return 0;
}
