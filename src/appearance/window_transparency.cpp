#include "src/appearance/window_transparency.hpp"

#include "src/appearance/appearance_store.hpp"
#include "src/appearance/stored.hpp"

namespace glintmere {

std::expected<void, std::string> set_window_transparency(const shell::AppHandle& app, std::string_view level) {
  if (!in_table(kTransparencies, level)) return std::unexpected("Unknown transparency: " + std::string(level));
  auto changed = change_appearance(app, [&](Appearance& look) { look.transparency = level; });
  if (!changed) return changed;
  apply_window_transparency(app);
  return {};
}

void apply_window_transparency(const shell::AppHandle& app) {
  std::string level = copy_stored(app).transparency;
  std::optional<shell::Window> window = app.get_window("main");
  if (!window) return;
  // A view system is registered by the program that has an engine's views; without one there is no
  // content view to work on.
  const platform::ViewSystem* views = app.try_state<platform::ViewSystem>();
  if (!views) return;
  (void)app.run_on_main_thread([window = std::move(*window), level = std::move(level), views] {
    set_window_vibrancy(window, level, *views);
  });
}

void set_window_vibrancy(const shell::Window& window, std::string_view level, const platform::ViewSystem& views) {
  const std::optional<shell::NativeView> content = window.content_view();
  if (!content) return;
  if (auto old = views.view_with_tag(*content, kVibrancyViewTag)) views.remove_from_superview(*old);
  if (level == "off") return;
  const auto theme = window.theme();
  platform::VisualEffectView view;
  view.tag = kVibrancyViewTag;
  view.material = theme && *theme == shell::Theme::Light ? platform::kMaterialPopover : platform::kMaterialHudWindow;
  view.blending_mode = platform::kBlendingBehindWindow;
  view.state = platform::kStateFollowsWindowActiveState;
  view.corner_radius = 0;
  view.autoresizing_mask = platform::kAutoresizeWidthAndHeight;
  (void)views.add_visual_effect_view(*content, view);
}

}  // namespace glintmere
