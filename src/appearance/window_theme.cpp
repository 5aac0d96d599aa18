#include "src/appearance/window_theme.hpp"

#include <optional>

#include "src/appearance/window_transparency.hpp"

namespace glintmere {

std::expected<void, std::string> set_window_theme(const shell::AppHandle& app, std::string_view theme) {
  std::optional<shell::Theme> chosen;
  if (theme == "light") {
    chosen = shell::Theme::Light;
  } else if (theme == "dark") {
    chosen = shell::Theme::Dark;
  } else if (theme != "system") {
    return std::unexpected("Unknown theme: " + std::string(theme));
  }
  std::optional<shell::Window> window = app.get_window("main");
  if (!window) return {};
  if (auto set = window->set_theme(chosen); !set) return set;
  apply_window_transparency(app);
  return {};
}

}  // namespace glintmere
