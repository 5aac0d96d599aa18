#pragma once
// The notification set-up step of start-up: whether the notification centre can be used, and, when
// it can, the delegate, the "Copy code" category and the request for leave to notify.
#include <optional>
#include <string>
#include <vector>

#include "platform/notifications/notification_center.hpp"
#include "shell/app.hpp"

namespace glintmere {

// Main thread, once, from the setup hook. Registers `Available`: true when the main bundle has an
// identifier and its path ends in ".app" (false also when no NotificationServices are registered).
// When true: makes the one MailNotificationDelegate, gives it to the centre with the probe of window
// "main"'s focus, adds the "glintmere.code" category to the centre's categories and asks for leave to
// show badges, sounds and alerts. Nothing here fails start-up.
void setup_notifications(const shell::AppHandle& app);

// The category of notifications that carry a code: one action "copy-code" titled "Copy code".
platform::NotificationCategory code_category();

// The centre's answer to the question for its categories: `ours` joins them (in place of one with
// the same identifier) and the centre gets the enlarged set.
void add_code_category(platform::NotificationCenter& center, std::vector<platform::NotificationCategory> categories,
                       platform::NotificationCategory ours);

// The answer to the request for leave: an error gives "[glintmere] notification authorization: " and
// its text, a refusal "[glintmere] notification authorization denied"; leave granted writes nothing.
void authorization_done(bool granted, std::optional<std::string> error);

}  // namespace glintmere
