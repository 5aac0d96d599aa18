#pragma once
// The Dock's centres for a plug-in in the session's dock host: distributed notifications are the
// session bus's broadcast signals (platform/distributed.hpp); an application runs while its bundle
// identifier is an owned bus name, and launches and terminates as that name gains and loses its
// owner (NameOwnerChanged). Callbacks run on the GLib main context of the thread that made the host.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dock_tile.hpp"

namespace glintmere::platform {

// What the host hears of the application it serves. Each call comes before the workspace's
// notification of the same event reaches the observers, so that a plug-in's redraw for it finds the
// host up to date.
struct ApplicationEvents {
  std::function<void()> launched;
  std::function<void()> terminated;
  // The application's own icon image (PNG data; none: its installed icon).
  std::function<void(std::optional<std::vector<std::uint8_t>> png)> icon_image;
};

class SessionDockHost : public DockHost {
 public:
  // Takes `name` on the session bus for this host's connection, without queueing, so that one host
  // serves a bundle per session however it was started (the session's autostart, D-Bus activation,
  // by hand); D-Bus activation of the name succeeds once it is taken. True when this host now owns
  // it, false when another does; the error when the bus refuses the name or does not answer.
  virtual std::expected<bool, std::string> claim_name(const std::string& name) = 0;

  // Follows the application whose bus name is `identifier`: its launch and end, and the icon images
  // it hands over (platform/dock_host_bus.hpp), which any client of the session bus may send. Image
  // data larger than the bus limit there is refused with an error reply. The error when the object
  // cannot be served.
  virtual std::expected<void, std::string> serve_application(std::string identifier, ApplicationEvents events) = 0;

  // Called once when the session bus goes away: the session has ended, and the host with it.
  virtual void on_bus_lost(std::function<void()> lost) = 0;
};

// None when the session bus cannot be reached; the reason goes to standard error.
std::unique_ptr<SessionDockHost> session_dock_host();

}  // namespace glintmere::platform
