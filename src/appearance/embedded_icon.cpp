#include "src/appearance/icon_update.hpp"
#include "src/appearance/look_images.hpp"

#include <string>

namespace glintmere {

std::optional<std::span<const std::uint8_t>> embedded_icon(std::string_view icon, std::string_view style) {
  std::string name(icon);
  name += '-';
  name += style;
  for (const LookImage& image : look_images)
    if (image.name == name) return image.png;
  return std::nullopt;
}

std::span<const std::span<const std::uint8_t>> window_icon_sizes(std::span<const std::uint8_t> png) {
  for (const LookImage& image : look_images)
    if (image.png.data() == png.data() && image.png.size() == png.size()) return image.window_sizes;
  return {};
}

}  // namespace glintmere
