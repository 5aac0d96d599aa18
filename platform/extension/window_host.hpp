#pragma once
// The windows of a share tool (its view while it works, the alert when it fails) live in a module of
// their own inside the tool's bundle, Contents/Frameworks/GlintmereShareWindow.so, which links GTK.
// The tool loads it only once its work is under way, so that starting the tool does not wait for
// the toolkit to load.
#include <optional>
#include <string>

#include "platform/bundle.hpp"
#include "platform/extension/view_controller.hpp"

namespace glintmere::platform::extension {

// What the module offers. Main thread only.
struct WindowHost {
  // Opens the display (gtk_init); false when there is none.
  bool (*open_display)();
  // A window titled `title` showing `view` at `content_size`, shown; closing it is refused (the work
  // it stands for ends by itself). The handle is for close_window.
  void* (*show_view)(const View* view, Size content_size, const char* title);
  void (*close_window)(void* window);
  // Shows an error alert with `message`, titled `title`, and returns once the person has closed it.
  void (*run_error_alert)(const char* message, const char* title);
};

// The name under which the module exports its WindowHost, as a function taking nothing.
inline constexpr char kWindowHostSymbol[] = "glintmere_window_host";
inline constexpr char kWindowHostModule[] = "GlintmereShareWindow.so";

// The module of `bundle` (Contents/Frameworks), loaded on first ask and kept; none when the bundle
// has none or it can not be loaded (the error, for standard error, says why).
std::optional<const WindowHost*> load_window_host(const std::optional<Bundle>& bundle, std::string& error);

}  // namespace glintmere::platform::extension
