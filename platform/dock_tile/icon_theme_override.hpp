#pragma once
// The user's icon-theme override of an application's icon: one image written into the hicolor theme
// of the user's data folder at every size of the theme's application folders, so that it wins over
// the installed icons at whatever size a dock or launcher asks for (an icon lookup takes the theme
// folder whose size fits best, and among equals the user's data folder first).
//
// The override owns only the files it wrote. It keeps a record of them beside the theme's folders
// (each file's size and SHA-256), and it never writes over or removes a file at one of its names that
// does not hold what it wrote there: an installed icon, a person's own copy. Such a size keeps that
// file. Every change moves the theme folder's time stamp forward by at least a second, the sign that
// icon lookups (GTK's re-checks it a few seconds after its last look) take to read the theme anew.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace glintmere::platform {

// The sizes of the hicolor theme's application folders ("<side>x<side>/apps", scale 1).
inline constexpr int kOverrideSides[] = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

// "<data_home>/icons/hicolor".
std::filesystem::path icon_theme_folder(const std::filesystem::path& data_home);

// "<theme>/<side>x<side>/apps/<icon_name>.png".
std::filesystem::path icon_override_file(const std::filesystem::path& data_home, std::string_view icon_name, int side);

// The record of the files the override wrote: "<theme>/.<icon_name>.override", hidden from lookups.
std::filesystem::path icon_override_record(const std::filesystem::path& data_home, std::string_view icon_name);

// Shows `png` (an image of any size gdk-pixbuf reads) at every side: the image itself where it has
// that size, scaled elsewhere. True when a file changed; an image that cannot be decoded changes
// nothing. A failed write is said on standard error and leaves that size as it was.
bool show_icon_override(const std::filesystem::path& data_home, std::string_view icon_name,
                        std::span<const std::uint8_t> png);

// Removes every file the override wrote that still holds what it wrote, so the installed icon shows
// again. True when one was removed.
bool clear_icon_override(const std::filesystem::path& data_home, std::string_view icon_name);

}  // namespace glintmere::platform
