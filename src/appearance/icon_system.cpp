#include "src/appearance/icon_system.hpp"

#include "platform/bundle.hpp"
#include "platform/distributed.hpp"
#include "platform/workspace_icon.hpp"
#include "src/appearance/icon_update.hpp"

namespace glintmere {

IconSystem system_icon_system(ApplicationIconCall application_icon) {
  IconSystem system;
  system.main_bundle_path = []() -> std::optional<std::filesystem::path> {
    const auto& bundle = platform::main_bundle();
    if (!bundle) return std::nullopt;
    return bundle->path;
  };
  system.set_icon_for_file = platform::set_icon_for_file;
  system.post_distributed_notification = platform::post_distributed_notification;
  system.set_application_icon_image = [call = std::move(application_icon)](std::optional<std::span<const std::uint8_t>> png) {
    if (call) call(png, png ? window_icon_sizes(*png) : std::span<const std::span<const std::uint8_t>>{});
  };
  return system;
}

}  // namespace glintmere
