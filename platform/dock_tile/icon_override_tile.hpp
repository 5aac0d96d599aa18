#pragma once
// A Dock tile made real the way Linux docks and launchers show a program that is not running: its
// content image becomes the user's icon-theme override of the desktop entry's icon
// ($XDG_DATA_HOME/icons/hicolor/512x512/apps/<identifier>.png), and no content removes the override.
// The theme folder's time stamp is updated at each change, so that icon caches notice.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/dock_tile.hpp"

namespace glintmere::platform {

inline constexpr double kTileSide = 512;

// The override file of `identifier` under the data folder `data_home`, and its theme folder.
std::filesystem::path icon_override_file(const std::filesystem::path& data_home, const std::string& identifier);
std::filesystem::path icon_theme_folder(const std::filesystem::path& data_home);

// $XDG_DATA_HOME when it is absolute, else ~/.local/share; none without a home folder.
std::optional<std::filesystem::path> user_data_home();

// A 512 x 512 tile whose display() writes or removes the override. A failed write is said on
// standard error and changes nothing else.
std::unique_ptr<DockTile> icon_override_tile(std::filesystem::path data_home, std::string identifier);

}  // namespace glintmere::platform
