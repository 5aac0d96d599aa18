#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace glintmere::tools {

// Draws the bundle icons into `folder` (created when missing): 32x32.png, 128x128.png,
// 128x128@2x.png (256x256), icon.icns and icon.ico, and the fifteen looks as looks/<look name>.png
// (512x512). A file whose bytes would not change is left
// alone, so redrawing does not make the build think the icons changed.
std::expected<void, std::string> write_icon_set(const std::filesystem::path& folder);

inline constexpr int look_side = 512;

}  // namespace glintmere::tools
