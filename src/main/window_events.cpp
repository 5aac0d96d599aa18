#include "src/main/window_events.hpp"

#include "src/main/origin.hpp"

namespace glintmere {

void handle_window_event(const shell::Window& window, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested || !is_main_label(window.label())) return;
  if (event.prevent_close) event.prevent_close();
  (void)window.hide();  // a failed hide leaves the window as it was; nothing to report
}

}  // namespace glintmere
