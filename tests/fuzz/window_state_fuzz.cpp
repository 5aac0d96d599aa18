// The reader of ".window-state.json" on arbitrary text: it never crashes, a refusal says why, and the
// states it accepts are written back to a text that reads back to the same states and is written the
// same way again. A size brought within a work area never grows and never passes the area's sides.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/window_state/window_fit.hpp"
#include "shell/window_state/window_state_file.hpp"

namespace {

namespace shell = glintmere::shell;

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view written) {
  std::fprintf(stderr, "%s\n  input:   \"%.*s\"\n  written: \"%.*s\"\n", what, static_cast<int>(input.size()),
               input.data(), static_cast<int>(written.size()), written.data());
  std::abort();
}

// The saved position, taken as a work area's size, against the saved size.
void check_fit(std::string_view input, const shell::WindowState& state) {
  if (!state.size || !state.position) return;
  const shell::WorkArea areas[] = {{0, 0, state.position->x, state.position->y}, {0, 0, 1280, 800}};
  const shell::WindowState::Size fitted = shell::fit_window_size(*state.size, areas);
  if (fitted.width > state.size->width || fitted.height > state.size->height) fail("a fitted size grew", input, "");
  // The larger of the two areas by their pixels bounds the result.
  const auto pixels = [](const shell::WorkArea& a) {
    return a.width > 0 && a.height > 0 ? static_cast<std::int64_t>(a.width) * a.height : 0;
  };
  const shell::WorkArea& largest = pixels(areas[0]) > pixels(areas[1]) ? areas[0] : areas[1];
  if (fitted.width > static_cast<std::uint32_t>(largest.width) ||
      fitted.height > static_cast<std::uint32_t>(largest.height))
    fail("a fitted size is larger than the largest work area", input, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto states = shell::read_window_states(text);
  if (!states) {
    if (states.error().empty()) fail("refused without a reason", text, "");
    return 0;
  }
  const std::string written = shell::write_window_states(*states);
  const auto again = shell::read_window_states(written);
  if (!again) fail("written states are refused", text, written);
  if (*again != *states) fail("written states read back differently", text, written);
  if (shell::write_window_states(*again) != written) fail("states are written differently twice", text, written);
  for (const auto& [label, state] : *states) check_fit(text, state);
  return 0;
}
