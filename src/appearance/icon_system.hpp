#pragma once
// What the icon thread asks of the system: the bundle it runs from, the workspace's custom icon of a
// file, the session's distributed notifications and the application's icon image. One set of calls,
// so the icon thread runs against a double in tests; system_icon_system() is the real one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "platform/extension/image.hpp"

namespace glintmere {

struct IconSystem {
  // The main bundle's path; none when the program runs as a bare executable.
  std::function<std::optional<std::filesystem::path>()> main_bundle_path;
  // The workspace's setIcon:forFile:options: a null image gives the file its own icon back; false
  // when refused. Called on the icon thread.
  std::function<bool(const platform::extension::Image& image, const std::filesystem::path& file)> set_icon_for_file;
  // Posts a distributed notification by name. Called on the icon thread.
  std::function<void(std::string_view name)> post_distributed_notification;
  // The application's icon image from PNG data; none gives the bundle's icon back. Main thread.
  std::function<void(std::optional<std::span<const std::uint8_t>> png)> set_application_icon_image;
};

// Shows an image as the application's icon: its PNG data (none: the bundle's own icon) and, when
// there are some, ready-made window icon sizes of it as PNGs (platform::set_application_icon_image).
using ApplicationIconCall =
    std::function<void(std::optional<std::span<const std::uint8_t>> png, std::span<const std::span<const std::uint8_t>> sizes)>;

// The real calls. The application icon image needs the GTK engine, so its call is handed in; it gets
// the compiled-in window icon sizes of a look's image. Without one that call does nothing.
IconSystem system_icon_system(ApplicationIconCall application_icon = {});

}  // namespace glintmere
