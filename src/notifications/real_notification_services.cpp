#include "src/notifications/real_notification_services.hpp"

#include "platform/bundle.hpp"
#include "platform/dock.hpp"
#include "platform/gtk/pasteboard.hpp"
#include "platform/notifications/show_notification.hpp"

namespace glintmere {

NotificationServices real_notification_services() {
  return NotificationServices{
      .bundle_identifier = []() -> std::optional<std::string> {
        const auto& bundle = platform::main_bundle();
        if (!bundle) return std::nullopt;
        return bundle->identifier;
      },
      .bundle_path = []() -> std::optional<std::filesystem::path> {
        const auto& bundle = platform::main_bundle();
        if (!bundle) return std::nullopt;
        return bundle->path;
      },
      .has_resource = platform::main_bundle_has_resource,
      .center = []() -> platform::NotificationCenter& { return platform::current_notification_center(); },
      .show_notification = [](std::string title,
                              std::string body) { platform::show_notification(std::move(title), std::move(body)); },
      .set_pasteboard_string = [](const std::string& text) { return platform::set_pasteboard_string(text); },
      .set_badge_count = [](std::string_view app_id,
                            std::uint32_t count) { platform::set_badge_count(app_id, count); },
  };
}

}  // namespace glintmere
