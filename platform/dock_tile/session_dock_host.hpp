#pragma once
// The Dock's centres for a plug-in in the session's dock host: distributed notifications are the
// session bus's broadcast signals (platform/distributed.hpp); an application runs while its bundle
// identifier is an owned bus name, and launches and terminates as that name gains and loses its
// owner (NameOwnerChanged). Callbacks run on the GLib main context of the thread that made the host.
#include <expected>
#include <memory>
#include <string>

#include "platform/dock_tile.hpp"

namespace glintmere::platform {

class SessionDockHost : public DockHost {
 public:
  // Takes `name` on the session bus for this host's connection, without queueing, so that one host
  // serves a bundle per session however it was started (the session's autostart, D-Bus activation,
  // by hand); D-Bus activation of the name succeeds once it is taken. True when this host now owns
  // it, false when another does; the error when the bus refuses the name or does not answer.
  virtual std::expected<bool, std::string> claim_name(const std::string& name) = 0;
};

// None when the session bus cannot be reached; the reason goes to standard error.
std::unique_ptr<SessionDockHost> session_dock_host();

}  // namespace glintmere::platform
