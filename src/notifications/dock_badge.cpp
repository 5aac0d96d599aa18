#include "src/notifications/dock_badge.hpp"

#include "src/notifications/notification_services.hpp"

namespace glintmere {

void set_dock_badge(const shell::AppHandle& app, std::uint32_t count) {
  if (!app.get_window("main")) return;
  const NotificationServices* services = notification_services(app);
  if (services == nullptr || !services->set_badge_count) return;
  services->set_badge_count(app.context().config.app_identifier, count);
}

}  // namespace glintmere
