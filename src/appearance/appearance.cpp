#include "src/appearance/appearance.hpp"

#include <algorithm>
#include <utility>

namespace glintmere {

bool in_table(std::span<const std::string_view> table, std::string_view value) {
  return std::ranges::find(table, value) != table.end();
}

Appearance default_appearance() { return Appearance{}; }

bool is_default_look(const Appearance& look) {
  return look.icon == kAppIcons[0] && look.icon_style == kIconStyles[0];
}

Appearance sanitize_appearance(Appearance look) {
  const Appearance fallback = default_appearance();
  if (!in_table(kAppIcons, look.icon)) look.icon = fallback.icon;
  if (!in_table(kIconStyles, look.icon_style)) look.icon_style = fallback.icon_style;
  if (!in_table(kTransparencies, look.transparency)) look.transparency = fallback.transparency;
  return look;
}

}  // namespace glintmere
