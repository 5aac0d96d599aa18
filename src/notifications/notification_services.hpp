#pragma once
// The system services behind notifications, the Dock badge and the pasteboard, as one registered
// record: the real ones in the program (real_notification_services.hpp), recording doubles in tests.
// Other features reach the shell's notification facility through it too (download notices).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/notifications/notification_center.hpp"
#include "shell/app.hpp"
#include "src/notifications/mail_sound.hpp"

namespace glintmere {

struct NotificationServices {
  // The main bundle's identifier and folder; none for a bare executable.
  std::function<std::optional<std::string>()> bundle_identifier;
  std::function<std::optional<std::filesystem::path>()> bundle_path;
  // Whether the main bundle holds the resource `name`.`type`. Any thread.
  std::function<bool(std::string_view name, std::string_view type)> has_resource;
  // The process's notification centre.
  std::function<platform::NotificationCenter&()> center;
  // The shell's notification facility: a title and a body, shown at once; its result is not looked
  // at. Any thread.
  std::function<void(std::string title, std::string body)> show_notification;
  // Clears the general pasteboard and puts `text` on it as its only item; false when it refuses.
  // Main thread.
  std::function<bool(const std::string& text)> set_pasteboard_string;
  // Shows `count` on the Dock badge of the application `app_id`, no badge for 0. Any thread.
  std::function<void(std::string_view app_id, std::uint32_t count)> set_badge_count;
};

// The registered services, or null when the program registered none (then notifications, the badge
// and the pasteboard do nothing).
inline const NotificationServices* notification_services(const shell::AppHandle& app) {
  return app.try_state<NotificationServices>();
}

// True when the main bundle holds the resource of `sound`, asked as its name and type split at the
// last "." ("glintmere-new-mail" and "wav").
bool sound_resource_exists(const NotificationServices& services, MailSound sound);

}  // namespace glintmere
