#pragma once
// The view calls the program makes on a window's native content view, and the window-vibrancy
// component that puts a visual-effect view (a translucent material the desktop shows through) into
// it. One set of calls, so the program's logic runs against a double in tests; the GTK engine's set
// is gtk_view_system() (platform/gtk/).
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "shell/window.hpp"

namespace glintmere::platform {

// Materials of a visual-effect view, by their system numbers.
inline constexpr int kMaterialPopover = 6;     // light
inline constexpr int kMaterialHudWindow = 13;  // dark

inline constexpr int kBlendingBehindWindow = 0;             // shows (and where offered, blurs) the desktop
inline constexpr int kBlendingWithinWindow = 1;             // shows what lies under it in the window
inline constexpr int kStateFollowsWindowActiveState = 0;    // more opaque while the window is inactive
inline constexpr int kStateActive = 1;
inline constexpr int kStateInactive = 2;
inline constexpr unsigned kAutoresizeWidthAndHeight = 18;   // follows its superview's width (2) and height (16)

struct VisualEffectView {
  int tag = 0;
  int material = kMaterialHudWindow;
  int blending_mode = kBlendingBehindWindow;
  int state = kStateFollowsWindowActiveState;
  double corner_radius = 0;
  unsigned autoresizing_mask = kAutoresizeWidthAndHeight;
  bool operator==(const VisualEffectView&) const = default;
};

// Every call runs on the main thread.
struct ViewSystem {
  // The first view tagged `tag`: `view` itself or one inside it, searched depth first; none when none.
  std::function<std::optional<shell::NativeView>(shell::NativeView view, int tag)> view_with_tag;
  // Takes `view` out of the view that holds it; it is gone afterwards.
  std::function<void(shell::NativeView view)> remove_from_superview;
  // The window-vibrancy component: a new visual-effect view in `content`, as large as `content` and
  // resized with it, below every other view in it.
  std::function<std::expected<void, std::string>(shell::NativeView content, const VisualEffectView& view)>
      add_visual_effect_view;
};

}  // namespace glintmere::platform
