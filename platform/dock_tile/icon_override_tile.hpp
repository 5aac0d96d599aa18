#pragma once
// A Dock tile made real the way Linux docks and launchers show a program: the icon-theme override of
// the desktop entry's icon (icon_theme_override.hpp), which wins over the installed icon at every
// size. The override shows what the Dock would show:
// - the tile's content image, when a plug-in draws one;
// - otherwise, while the application runs, its own icon image as it last set it (none: the installed
//   icon); until it has set one, the override stays as it is, which is the look the tile showed;
// - otherwise nothing: the installed icon shows.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dock_tile.hpp"

namespace glintmere::platform {

inline constexpr double kTileSide = 512;

class IconOverrideTile : public DockTile {
 public:
  // The application started, or was found running.
  virtual void application_launched() = 0;
  // The application ended: its icon image goes with it. Shown at the next display(), which the
  // plug-in's redraw for the ending brings.
  virtual void application_terminated() = 0;
  // The running application's own icon image (PNG data; none: its installed icon), shown at once.
  virtual void set_application_icon_image(std::optional<std::vector<std::uint8_t>> png) = 0;
};

// $XDG_DATA_HOME when it is absolute, else ~/.local/share; none without a home folder.
std::optional<std::filesystem::path> user_data_home();

// A 512 x 512 tile for the icon `identifier` under the data folder `data_home`, of an application
// that runs or not.
std::unique_ptr<IconOverrideTile> icon_override_tile(std::filesystem::path data_home, std::string identifier,
                                                     bool application_running);

}  // namespace glintmere::platform
