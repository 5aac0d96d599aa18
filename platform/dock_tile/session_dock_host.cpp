#include "platform/dock_tile/session_dock_host.hpp"

#include <gio/gio.h>
#include <poll.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/distributed.hpp"
#include "platform/dock_host_bus.hpp"

// The host talks to the bus with sd-bus rather than GDBus: GDBus reads every message on a thread of
// its own and hands it to the main loop, and that second wake-up, on an idle machine, took longer
// than everything the tile does after a program's exit. Here the main loop's own poll watches the
// bus socket, so one wake-up takes the signal from the socket to the plug-in.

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

std::string error_text(int negative_errno, const sd_bus_error* error) {
  if (error != nullptr && sd_bus_error_is_set(error)) return error->message != nullptr ? error->message : error->name;
  return std::strerror(-negative_errno);
}

// The bus connection as a GLib source: ready when sd-bus has queued messages (a synchronous call
// may have read signals on its way to the reply, which the socket will not announce again), when
// the socket is readable or writable as sd-bus asks, or when its time-out comes.
struct BusSource {
  GSource source;
  sd_bus* bus;
  GPollFD fd;
  const std::function<void()>* lost;  // told once when the bus goes away
};

// sd-bus's deadlines and GLib's monotonic time are both CLOCK_MONOTONIC in microseconds.
std::uint64_t monotonic_now_us() { return static_cast<std::uint64_t>(g_get_monotonic_time()); }

// When sd-bus wants to be called again without input (a call's time-out, queued messages: now);
// none when it waits for input alone.
std::optional<std::uint64_t> bus_deadline_us(sd_bus* bus) {
  std::uint64_t until = 0;
  if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return std::nullopt;
  return until;
}

gboolean bus_prepare(GSource* base, gint* timeout_ms) {
  auto* self = reinterpret_cast<BusSource*>(base);
  const int events = sd_bus_get_events(self->bus);
  self->fd.events = static_cast<gushort>((events & POLLIN ? G_IO_IN : 0) | (events & POLLOUT ? G_IO_OUT : 0));
  const std::optional<std::uint64_t> until = bus_deadline_us(self->bus);
  if (!until) {
    *timeout_ms = -1;
    return FALSE;
  }
  const std::uint64_t now = monotonic_now_us();
  if (*until <= now) {
    *timeout_ms = 0;
    return TRUE;
  }
  *timeout_ms = static_cast<gint>((*until - now + 999) / 1000);
  return FALSE;
}

gboolean bus_check(GSource* base) {
  auto* self = reinterpret_cast<BusSource*>(base);
  if (self->fd.revents != 0) return TRUE;
  const std::optional<std::uint64_t> until = bus_deadline_us(self->bus);
  return until && *until <= monotonic_now_us();
}

gboolean bus_dispatch(GSource* base, GSourceFunc, gpointer) {
  auto* self = reinterpret_cast<BusSource*>(base);
  for (;;) {
    const int processed = sd_bus_process(self->bus, nullptr);
    if (processed == 0) break;
    if (processed < 0) {
      // The bus went away (the session is ending): nothing more will come.
      std::fprintf(stderr, "[dock host] the session bus failed: %s\n", std::strerror(-processed));
      if (self->lost != nullptr && *self->lost) (*self->lost)();
      return G_SOURCE_REMOVE;
    }
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs bus_source_funcs = {bus_prepare, bus_check, bus_dispatch, nullptr, nullptr, nullptr};

class SdBusDockHost final : public SessionDockHost {
 public:
  explicit SdBusDockHost(sd_bus* bus) : bus_(bus) {
    sd_bus_match_signal(bus_, &distributed_, nullptr, kDistributedPath, kDistributedInterface, kDistributedMember,
                        &SdBusDockHost::on_distributed, this);
    sd_bus_match_signal(bus_, &owners_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "NameOwnerChanged", &SdBusDockHost::on_owner_changed, this);
    source_ = reinterpret_cast<BusSource*>(g_source_new(&bus_source_funcs, sizeof(BusSource)));
    source_->bus = bus_;
    source_->fd = GPollFD{sd_bus_get_fd(bus_), G_IO_IN, 0};
    source_->lost = &lost_;
    g_source_add_poll(&source_->source, &source_->fd);
    g_source_attach(&source_->source, nullptr);
  }
  ~SdBusDockHost() override {
    g_source_destroy(&source_->source);
    g_source_unref(&source_->source);
    sd_bus_slot_unref(application_object_);
    sd_bus_slot_unref(distributed_);
    sd_bus_slot_unref(owners_);
    sd_bus_flush_close_unref(bus_);
  }

  void add_distributed_observer(const void* observer, std::string name, NotificationCallback callback) override {
    observations_.emplace(observer, Observation{std::move(name), std::move(callback), false});
  }
  void add_workspace_observer(const void* observer, std::string name, NotificationCallback callback) override {
    observations_.emplace(observer, Observation{std::move(name), std::move(callback), true});
  }
  void remove_observer(const void* observer) override { observations_.erase(observer); }
  void on_bus_lost(std::function<void()> lost) override { lost_ = std::move(lost); }

  std::vector<RunningApplication> running_applications(std::string_view bundle_identifier) override {
    const std::string name(bundle_identifier);
    if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str())) return {};
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name.c_str());
    sd_bus_error_free(&error);
    int owned = 0;
    const bool read = called >= 0 && sd_bus_message_read(reply, "b", &owned) >= 0;
    sd_bus_message_unref(reply);
    if (!read || !owned) return {};
    return {RunningApplication{name, false}};
  }

  std::expected<bool, std::string> claim_name(const std::string& name) override {
    if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str()))
      return std::unexpected("not a bus name: " + name);
    constexpr std::uint32_t kDoNotQueue = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "RequestName", &error, &reply, "su", name.c_str(),
                                          kDoNotQueue);
    if (called < 0) {
      std::string message = "cannot take " + name + ": " + error_text(called, &error);
      sd_bus_error_free(&error);
      return std::unexpected(std::move(message));
    }
    std::uint32_t result = 0;
    const int read = sd_bus_message_read(reply, "u", &result);
    sd_bus_message_unref(reply);
    if (read < 0) return std::unexpected("cannot take " + name + ": " + std::strerror(-read));
    constexpr std::uint32_t kPrimaryOwner = 1;
    constexpr std::uint32_t kAlreadyOwner = 4;
    return result == kPrimaryOwner || result == kAlreadyOwner;
  }

  std::expected<void, std::string> serve_application(std::string identifier, ApplicationEvents events) override {
    application_ = std::move(identifier);
    application_events_ = std::move(events);
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD(kDockHostSetIconImage, "ay", "", &SdBusDockHost::on_set_icon_image, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    sd_bus_slot_unref(application_object_);
    application_object_ = nullptr;
    const int added =
        sd_bus_add_object_vtable(bus_, &application_object_, kDockHostPath, kDockHostInterface, vtable, this);
    if (added < 0)
      return std::unexpected(std::string("cannot serve ") + kDockHostPath + ": " + std::strerror(-added));
    return {};
  }

 private:
  static int on_set_icon_image(sd_bus_message* message, void* data, sd_bus_error* error) {
    auto* self = static_cast<SdBusDockHost*>(data);
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (const int read = sd_bus_message_read_array(message, 'y', &bytes, &size); read < 0) return read;
    if (size > kDockHostMaxImageBytes)
      return sd_bus_error_set(error, SD_BUS_ERROR_LIMITS_EXCEEDED, "the icon image is too large");
    std::optional<std::vector<std::uint8_t>> png;
    if (size > 0) {
      const auto* first = static_cast<const std::uint8_t*>(bytes);
      png.emplace(first, first + size);
    }
    if (self->application_events_.icon_image) {
      try {
        self->application_events_.icon_image(std::move(png));
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "[dock host] the application's icon image failed: %s\n", failure.what());
      }
    }
    return sd_bus_reply_method_return(message, "");
  }

  // Observers may remove themselves (or others) while being told, so each round works on a copy.
  void post(bool workspace, const Notification& notification) {
    std::vector<Observation> matching;
    for (const auto& [observer, observation] : observations_)
      if (observation.workspace == workspace && observation.name == notification.name) matching.push_back(observation);
    for (const Observation& observation : matching) deliver(observation, notification);
  }

  static int on_distributed(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* name = nullptr;
    if (sd_bus_message_read(message, "s", &name) < 0 || name == nullptr) return 0;
    static_cast<SdBusDockHost*>(self)->post(false, Notification{name, std::nullopt});
    return 0;
  }

  static int on_owner_changed(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (name[0] == ':') return 0;  // a connection's own name, not an application
    const bool appeared = old_owner[0] == '\0' && new_owner[0] != '\0';
    const bool vanished = old_owner[0] != '\0' && new_owner[0] == '\0';
    if (!appeared && !vanished) return 0;
    auto* host = static_cast<SdBusDockHost*>(self);
    if (name == host->application_) {
      const auto& told = appeared ? host->application_events_.launched : host->application_events_.terminated;
      if (told) told();
    }
    host->post(
        true, Notification{appeared ? kWorkspaceDidLaunchApplication : kWorkspaceDidTerminateApplication,
                           RunningApplication{name, vanished}});
    return 0;
  }

  sd_bus* bus_;
  sd_bus_slot* distributed_ = nullptr;
  sd_bus_slot* owners_ = nullptr;
  sd_bus_slot* application_object_ = nullptr;
  BusSource* source_ = nullptr;
  std::string application_;
  ApplicationEvents application_events_;
  std::function<void()> lost_;
  std::multimap<const void*, Observation> observations_;
};

}  // namespace

std::unique_ptr<SessionDockHost> session_dock_host() {
  sd_bus* bus = nullptr;
  if (const int opened = sd_bus_open_user(&bus); opened < 0) {
    std::fprintf(stderr, "[dock host] cannot reach the session bus: %s\n", std::strerror(-opened));
    return nullptr;
  }
  return std::make_unique<SdBusDockHost>(bus);
}

}  // namespace glintmere::platform
