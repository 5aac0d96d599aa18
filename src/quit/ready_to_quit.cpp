#include "src/quit/ready_to_quit.hpp"

#include "shell/runtime/sleep.hpp"
#include "src/quit/advance_quit.hpp"

namespace glintmere {

void ready_to_quit(const shell::AppHandle& app) {
  if (advance_quit(app.state(), QuitRequest::PageReady) == QuitDecision::FinishExit) app.exit(0);
}

asio::awaitable<void> quit_fallback(shell::AppHandle app, std::chrono::steady_clock::duration delay) {
  co_await runtime::sleep_for(delay);
  ready_to_quit(app);
}

}  // namespace glintmere
