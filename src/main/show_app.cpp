#include "src/main/show_app.hpp"

#include "shell/runtime/failure_line.hpp"
#include "src/quit/advance_quit.hpp"

namespace glintmere {

void show_app(const shell::AppHandle& app) {
  // A program that is being quit stays out of sight, whoever asks for it.
  if (!not_quitting(app.state())) return;
  if (auto shown = app.show(); !shown) runtime::write_line_to_stderr("[glintmere] show app: " + shown.error());
  auto window = app.get_window("main");
  if (!window) return;
  // Each step on its own: a window that cannot be unminimized can still be shown and focused.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace glintmere
