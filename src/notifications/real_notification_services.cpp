#include "src/notifications/real_notification_services.hpp"

#include <mutex>
#include <string>
#include <vector>

#include "platform/bundle.hpp"
#include "platform/dock.hpp"
#include "platform/gtk/pasteboard.hpp"
#include "platform/notifications/show_notification.hpp"

namespace glintmere {
namespace {

// The installed bundle does not change under a running program (an update replaces it whole and the
// program starts again), so whether it holds a resource is looked up once per resource: pages ask on
// every call of some commands, and each look is a walk of the bundle's whole path in the kernel.
bool main_bundle_has_resource(std::string_view name, std::string_view type) {
  struct Known {
    std::string name, type;
    bool found;
  };
  static std::mutex lock;
  static std::vector<Known> known;
  std::lock_guard guard(lock);
  for (const Known& k : known)
    if (k.name == name && k.type == type) return k.found;
  const auto& bundle = platform::main_bundle();
  const bool found = bundle && platform::path_for_resource(*bundle, name, type).has_value();
  known.push_back({std::string(name), std::string(type), found});
  return found;
}

}  // namespace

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
      .has_resource = main_bundle_has_resource,
      .center = []() -> platform::NotificationCenter& { return platform::current_notification_center(); },
      .show_notification = [](std::string title,
                              std::string body) { platform::show_notification(std::move(title), std::move(body)); },
      .set_pasteboard_string = [](const std::string& text) { return platform::set_pasteboard_string(text); },
      .set_badge_count = [](std::string_view app_id,
                            std::uint32_t count) { platform::set_badge_count(app_id, count); },
  };
}

}  // namespace glintmere
