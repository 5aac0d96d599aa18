#include "src/main/run_events.hpp"

#include <variant>

#include "src/mail_links/receive_mail_links.hpp"
#include "src/main/show_app.hpp"
#include "src/quit/exit_request.hpp"

namespace glintmere {

void handle_run_event(const shell::AppHandle& app, shell::RunEvent& event) {
  if (auto* exit = std::get_if<shell::ExitRequested>(&event)) {
    handle_exit_requested(app, *exit);
  } else if (const auto* opened = std::get_if<shell::Opened>(&event)) {
    receive_mail_links(app, opened->urls);
  } else if (std::holds_alternative<shell::Reopen>(event)) {
    // Whether the windows are visible does not matter: a reopen always brings the program forward.
    show_app(app);
  }
}

}  // namespace glintmere
