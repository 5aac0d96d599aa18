#pragma once
// The services of this platform behind notifications, the badge and the pasteboard.
#include "src/notifications/notification_services.hpp"

namespace glintmere {

// The main bundle found from the executable, the notification centre over the session bus, the
// desktop's clipboard and the Unity launcher-entry badge.
NotificationServices real_notification_services();

}  // namespace glintmere
