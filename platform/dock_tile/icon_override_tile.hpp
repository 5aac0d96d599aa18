#pragma once
// A Dock tile made real the way Linux docks and launchers show a program: the icon-theme override of
// the desktop entry's icon (icon_theme_override.hpp), which wins over the installed icon at every
// size, and the Icon= of the desktop entry the session uses when the install handed it over
// (managed_desktop_entry.hpp), which docks that look an icon up only when that value changes follow
// at once. Both show what the Dock would show:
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

// The absolute folders of $XDG_DATA_DIRS in order, else /usr/local/share and /usr/share.
std::vector<std::filesystem::path> system_data_dirs();

// Where the tile is shown: the user's data folder, which takes the override and the host's images,
// and the system's, searched after it for the desktop entry.
struct IconPlaces {
  std::filesystem::path data_home;
  std::vector<std::filesystem::path> data_dirs;
};

// A 512 x 512 tile for the application `identifier` (its icon name and desktop entry's name), of an
// application that runs or not.
std::unique_ptr<IconOverrideTile> icon_override_tile(IconPlaces places, std::string identifier,
                                                     bool application_running);

}  // namespace glintmere::platform
