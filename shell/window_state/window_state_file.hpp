#pragma once
// The saved window states: what is kept for one window and the text of ".window-state.json".
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace glintmere::shell {

// One window's saved state. A field is empty when its state flag is off or it was never recorded;
// size and position are the window's last normal (not maximized, not full-screen) geometry in logical
// pixels, position being the outer top-left corner on the screen.
struct WindowState {
  struct Size {
    std::uint32_t width = 0, height = 0;
    bool operator==(const Size&) const = default;
  };
  struct Position {
    std::int32_t x = 0, y = 0;
    bool operator==(const Position&) const = default;
  };
  std::optional<Size> size;
  std::optional<Position> position;
  std::optional<bool> maximized;
  std::optional<bool> visible;
  std::optional<bool> decorated;
  std::optional<bool> fullscreen;
  bool operator==(const WindowState&) const = default;
};

// Window label → state, in label order (so the file's text is stable).
using WindowStates = std::map<std::string, WindowState>;

// Reads the file's text: one JSON object whose members are window labels, each an object with any of
// "width" and "height" (together), "x" and "y" (together), "maximized", "visible", "decorated" and
// "fullscreen". Anything else, or a value out of range, is an error for the whole text.
std::expected<WindowStates, std::string> read_window_states(std::string_view text);

// The file's text for `states`: the members above, only the fields that hold a value.
std::string write_window_states(const WindowStates& states);

}  // namespace glintmere::shell
