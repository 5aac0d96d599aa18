#include "src/updates/update_checks.hpp"

#include "shell/runtime/sleep.hpp"
#include "shell/runtime/spawn.hpp"
#include "src/updates/check_for_updates.hpp"
#include "src/updates/update_state.hpp"

namespace glintmere::updates {

void start_update_checks(const shell::AppHandle& app) {
  app.state().manage<State>();  // a State already registered stays
  runtime::spawn(app.runtime(), update_loop(shell::WeakAppHandle(app)));
}

asio::awaitable<void> update_loop(shell::WeakAppHandle app, std::chrono::steady_clock::duration first,
                                  std::chrono::steady_clock::duration interval) {
  co_await runtime::sleep_for(first);
  for (;;) {
    std::optional<shell::AppHandle> alive = app.lock();
    if (!alive) co_return;
    co_await check_for_updates(std::move(*alive), false);
    alive.reset();
    // Counted from the end of the check, so a long install attempt or an alert left open for hours
    // never brings the next check closer.
    co_await runtime::sleep_for(interval);
  }
}

}  // namespace glintmere::updates
