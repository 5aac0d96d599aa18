#include "platform/notifications/show_notification.hpp"

#include "platform/notifications/current_center.hpp"

namespace glintmere::platform {

void show_notification(std::string title, std::string body,
                       std::function<void(std::optional<std::string> error)> done) {
  process_notification_center().show_plain(std::move(title), std::move(body), std::move(done));
}

}  // namespace glintmere::platform
