#pragma once
// A file's custom icon, as the workspace sets one: for a folder (an application bundle) the image is
// stored as PNG in the file "Icon\r" inside it, and the desktop's metadata store (GIO's
// "metadata::custom-icon") is pointed at that file where it answers, so file managers show it.
#include <filesystem>

#include "platform/extension/image.hpp"

namespace glintmere::platform {

// The name of the custom-icon file inside a folder: "Icon" and a carriage return.
inline constexpr char kCustomIconFile[] = "Icon\r";

// Gives `file` the custom icon `image`, or with a null image takes the custom icon away (both the
// file and the metadata) so that it shows its own icon again. False only when the icon could not be
// stored or removed; the metadata store is a courtesy to the file manager, and its failure (no store
// running, a file system without metadata) is not one. Any thread.
bool set_icon_for_file(const extension::Image& image, const std::filesystem::path& file);

}  // namespace glintmere::platform
