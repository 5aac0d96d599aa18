#pragma once
// The Dock's centres for a plug-in in the session's dock host: distributed notifications are the
// session bus's broadcast signals (platform/distributed.hpp); an application runs while its bundle
// identifier is an owned bus name, and launches and terminates as that name gains and loses its
// owner (NameOwnerChanged). Callbacks run on the GLib main context of the thread that made the host.
#include <memory>

#include "platform/dock_tile.hpp"

namespace glintmere::platform {

// None when the session bus cannot be reached.
std::unique_ptr<DockHost> session_dock_host();

}  // namespace glintmere::platform
