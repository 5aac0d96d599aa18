#include "shell/window_state/window_fit.hpp"

#include <algorithm>
#include <cstdint>

namespace glintmere::shell {

WindowState::Size fit_window_size(WindowState::Size size, std::span<const WorkArea> areas) {
  const WorkArea* largest = nullptr;
  auto pixels = [](const WorkArea& area) {
    return static_cast<std::int64_t>(std::max(area.width, 0)) * std::max(area.height, 0);
  };
  for (const WorkArea& area : areas) {
    if (pixels(area) > 0 && (largest == nullptr || pixels(area) > pixels(*largest))) largest = &area;
  }
  if (largest == nullptr) return size;
  size.width = std::min(size.width, static_cast<std::uint32_t>(largest->width));
  size.height = std::min(size.height, static_cast<std::uint32_t>(largest->height));
  return size;
}

}  // namespace glintmere::shell
