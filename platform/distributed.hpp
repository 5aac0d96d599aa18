#pragma once
// Notifications between processes of the user's session, by name: a broadcast D-Bus signal on the
// session bus whose one argument is the notification's name. Any process of the session can post one;
// an observer hears every one, from any sender, and picks by name.
#include <string_view>

namespace glintmere::platform {

inline constexpr char kDistributedPath[] = "/com/glintmere/DistributedNotifications";
inline constexpr char kDistributedInterface[] = "com.glintmere.DistributedNotifications";
inline constexpr char kDistributedMember[] = "Posted";  // (s name)

// Posts the notification `name` to every observer of the session, without waiting for any. Says
// nothing when there is no session bus or the signal cannot be sent: a notification nobody can hear
// is not an error of the poster. Any thread.
void post_distributed_notification(std::string_view name);

}  // namespace glintmere::platform
