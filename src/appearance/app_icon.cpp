#include "src/appearance/app_icon.hpp"

#include "src/appearance/appearance_store.hpp"
#include "src/appearance/spawn_icon_update.hpp"

namespace glintmere {

std::expected<void, std::string> set_app_icon(const shell::AppHandle& app, std::string_view icon,
                                              std::string_view style) {
  if (!in_table(kAppIcons, icon) || !in_table(kIconStyles, style))
    return std::unexpected("Unknown app icon: " + std::string(icon) + " " + std::string(style));
  auto changed = change_appearance(app, [&](Appearance& look) {
    look.icon = icon;
    look.icon_style = style;
  });
  if (!changed) return changed;
  spawn_icon_update(app);
  return {};
}

}  // namespace glintmere
