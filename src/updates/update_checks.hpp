#pragma once
// When the program looks for updates by itself: 15 seconds after set-up, then six hours after each of
// those checks has ended (its alert and any failed install included), on the monotonic clock.
#include <chrono>

#include <asio/awaitable.hpp>

#include "shell/app.hpp"

namespace glintmere::updates {

inline constexpr std::chrono::seconds kFirstCheckDelay{15};
inline constexpr std::chrono::seconds kCheckInterval{21'600};

// Registers State (keeping one already registered) and starts update_loop on the runtime, detached.
// Returns at once. Set-up's last step.
void start_update_checks(const shell::AppHandle& app);

// Never ends on its own while the application lives. It holds the application only weakly between
// checks: the runtime that runs it belongs to the application, which a strong hold would keep alive
// for ever. The delays are parameters so that tests need not wait hours.
asio::awaitable<void> update_loop(shell::WeakAppHandle app,
                                  std::chrono::steady_clock::duration first = kFirstCheckDelay,
                                  std::chrono::steady_clock::duration interval = kCheckInterval);

}  // namespace glintmere::updates
