#pragma once
// The application's desktop entry as the dock host shows a look in it: docks such as Plank draw a
// launcher from its entry's Icon= and look it up again only when that value changes, so a new look is
// a new Icon= value, the absolute path of an image file of the host's own.
//
// The install hands the entry over: beside it lies a record ("." + the entry's name + ".managed")
// that names the bytes the entry may hold (size and SHA-256) and the install's own Icon= line. The
// host touches an entry only while it is a regular file of the host's user that it can replace and
// its bytes are among those the record names; an entry a person edited, or one another install left
// without a record, stays as it is, and the look then shows only where docks look the icon name up
// (icon_theme_override.hpp).
//
// Each change replaces the entry whole (a temporary file renamed over it, its permission bits kept)
// with only the Icon= line of its [Desktop Entry] group changed, and records the new bytes first, so
// that the entry is known as handed over whether or not a crash comes between the two. The default
// look puts the install's own bytes back.
//
// Record, line by line: "entry <size> <sha256>" (once; twice while a change is under way),
// "installed <size> <sha256>" and "installed-line <the install's Icon= line>". It is the install's
// to write: a new install writes it again with the entry.
//
// The images are named by their content's SHA-256 in a folder of the host's own, which keeps its own
// record of the images the host made there (".images": "<size> <sha256>" a line), so that the host
// knows them after a new install too. Each one the entry no longer names is removed, and only while
// it still holds what the host wrote; a file there that the host did not make is never written over.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace glintmere::platform {

// "<identifier>.desktop" in the first applications folder that has one: `data_home`'s, then each of
// `data_dirs` in order, as the session finds it; none when no folder has one.
std::optional<std::filesystem::path> session_desktop_entry(const std::filesystem::path& data_home,
                                                           const std::vector<std::filesystem::path>& data_dirs,
                                                           std::string_view identifier);

// "<folder of the entry>/.<entry name>.managed".
std::filesystem::path managed_entry_record(const std::filesystem::path& entry);

// Where the host keeps the images it names in an entry: "<data_home>/<identifier>.dockhost".
std::filesystem::path entry_icon_folder(const std::filesystem::path& data_home, std::string_view identifier);

// Points the entry's Icon= at `png` (image data of any format gdk-pixbuf reads, kept as PNG) in
// `icon_folder`. True when the entry changed; an entry the host may not manage, or an image that
// cannot be read, changes nothing. Failures are said on standard error.
bool show_icon_in_entry(const std::filesystem::path& entry, const std::filesystem::path& icon_folder,
                        std::span<const std::uint8_t> png);

// Puts the install's own bytes back into the entry and removes the host's images from `icon_folder`.
// True when the entry changed.
bool restore_installed_entry(const std::filesystem::path& entry, const std::filesystem::path& icon_folder);

}  // namespace glintmere::platform
