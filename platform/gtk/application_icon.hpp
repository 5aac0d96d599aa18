#pragma once
// The application's icon image, as the running program shows it to the desktop: the default icon
// of every window of the application, the ones open now and the ones still to come (the window
// manager's _NET_WM_ICON, which task switchers show), and the image the session's dock host shows
// on the application's launcher while it runs (platform/dock.hpp).
#include <cstdint>
#include <optional>
#include <span>

namespace glintmere::platform {

// Shows `png` (image data gdk-pixbuf decodes) as the application's icon; none, or data that cannot be
// decoded, gives back the bundle's own icon (the default icon the windows had before the first
// call). `sizes` are ready-made square sizes of the same image (PNG data, 256 pixels at most), handed
// to the window manager as they are; without any that decode, the sizes are scaled from `png`.
// Main thread only.
void set_application_icon_image(std::optional<std::span<const std::uint8_t>> png,
                                std::span<const std::span<const std::uint8_t>> sizes = {});

}  // namespace glintmere::platform
