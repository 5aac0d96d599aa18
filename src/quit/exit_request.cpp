#include "src/quit/exit_request.hpp"

#include "shell/runtime/spawn.hpp"
#include "src/main/origin.hpp"
#include "src/navigation/is_app_page.hpp"
#include "src/quit/advance_quit.hpp"
#include "src/quit/quit_script.hpp"
#include "src/quit/ready_to_quit.hpp"

namespace glintmere {
namespace {

QuitRequest page_to_ask(const shell::AppHandle& app) {
  const Origin* origin = app.try_state<Origin>();
  auto window = app.get_window("main");
  if (origin == nullptr || !window) return QuitRequest::NoPage;
  auto shown = window->url();
  if (!shown) return QuitRequest::NoPage;
  auto page = url::parse(*shown);
  if (!page || !is_app_page(*page, origin->url)) return QuitRequest::NoPage;
  return QuitRequest::PageOpen;
}

void hide_everything(const shell::AppHandle& app) {
  // Each window on its own: one that fails to hide must not keep the others on screen.
  for (const auto& window : app.windows()) (void)window.hide();
  (void)app.hide();
}

}  // namespace

void handle_exit_requested(const shell::AppHandle& app, shell::ExitRequested& request) {
  if (request.code == shell::kRestartCode) return;
  if (advance_quit(app.state(), page_to_ask(app)) != QuitDecision::AskPage) return;

  auto window = app.get_window("main");
  if (!window || !window->eval(quit_script())) {
    // The page cannot be asked, so it cannot hold the quit up either.
    (void)advance_quit(app.state(), QuitRequest::PageReady);
    return;
  }
  hide_everything(app);
  runtime::spawn(app.runtime(), quit_fallback(app));
  if (request.prevent_exit) request.prevent_exit();
}

}  // namespace glintmere
