#include "src/notifications/notification_services.hpp"

namespace glintmere {

bool sound_resource_exists(const NotificationServices& services, MailSound sound) {
  const std::string_view resource = sound_resource_name(sound);
  const std::size_t dot = resource.rfind('.');
  const std::string_view name = dot == std::string_view::npos ? resource : resource.substr(0, dot);
  const std::string_view type = dot == std::string_view::npos ? std::string_view() : resource.substr(dot + 1);
  return services.has_resource && services.has_resource(name, type);
}

}  // namespace glintmere
