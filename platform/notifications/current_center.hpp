#pragma once
// The process's own notification centre over the session bus, and what it is told about the
// program: its name, icon and desktop entry, and where its sounds are.
#include "platform/notifications/bus_notification_center.hpp"

namespace glintmere::platform {

// The settings the process's centre is made with: the application's name as GLib knows it, the
// bundle's icon, its identifier as the desktop entry (GLib's program name for a bare executable),
// the bundle's resources folder, and libcanberra for sounds.
BusCenterSettings process_center_settings();

// The process's centre, made on first ask (from any thread) and kept until the process ends.
BusNotificationCenter& process_notification_center();

}  // namespace glintmere::platform
