#pragma once
// The icon every window of the program shows (title bars, task switchers, docks without a desktop file).
#include "shell/context.hpp"

namespace glintmere::shell::gtk {

// Sets the default icon from straight RGBA pixels. An empty image, or one whose pixel data does not
// match its size, leaves the default unset.
void set_default_window_icon(const Image& image);

}  // namespace glintmere::shell::gtk
