// bus_name_watch <bus name>: prints "ready" once it listens on the session bus, then for every change
// of the name's owner the wall-clock time at which the bus told it, in milliseconds since the epoch:
// "appeared <ms>" or "vanished <ms>", until its standard input closes. The moment a program's name
// leaves the bus is its exit as the session sees it: the dock host learns of it by the same signal.
// The time is taken as the message comes off the socket (GDBus's own thread), not when the main
// loop gets to it, so that the hand-over between the two threads is not counted in the host's favour.
#include <gio/gio.h>
#include <sys/time.h>

#include <cstdio>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

double now_ms() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) / 1000.0;
}

std::atomic<double> received_at{0};

GDBusMessage* stamp_arrival(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  const char* member = g_dbus_message_get_member(message);
  if (incoming && member != nullptr && std::strcmp(member, "NameOwnerChanged") == 0) received_at = now_ms();
  return message;
}

void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      gpointer) {
  const double at = received_at.load();
  const gchar* name = nullptr;
  const gchar* old_owner = nullptr;
  const gchar* new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (old_owner[0] == '\0' && new_owner[0] != '\0') std::printf("appeared %.3f\n", at);
  if (old_owner[0] != '\0' && new_owner[0] == '\0') std::printf("vanished %.3f\n", at);
  std::fflush(stdout);
}

gboolean on_input(GIOChannel*, GIOCondition, gpointer loop) {
  char buffer[256];
  if (read(0, buffer, sizeof buffer) <= 0) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bus_name_watch <bus name>\n");
    return 2;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "bus_name_watch: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_add_filter(bus, stamp_arrival, nullptr, nullptr);
  g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                     "/org/freedesktop/DBus", argv[1], G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed,
                                     nullptr, nullptr);
  // The match rule is in place once a call made after it has been answered.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, loop);
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(loop);
  return 0;
}
