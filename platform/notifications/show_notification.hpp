#pragma once
// The shell's notification facility: a notification with a title and a body, nothing more. It stands
// in where the notification centre cannot be used (the program runs outside its bundle) and tells
// how downloads ended.
#include <functional>
#include <optional>
#include <string>

namespace glintmere::platform {

// Shows a notification with `title` and `body` through the desktop's notification server
// (org.freedesktop.Notifications on the session bus): no actions, no sound, nothing kept for a
// click. Any thread; returns at once. `done`, when given, is called once, on the notification
// centre's thread, with the server's error or none; callers that do not look at the result leave it
// out.
void show_notification(std::string title, std::string body,
                       std::function<void(std::optional<std::string> error)> done = {});

}  // namespace glintmere::platform
