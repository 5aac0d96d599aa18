#pragma once
// One update check, from the menu (interactive) or from the background loop, and what it tells the
// user: the self-updater is asked, an update is offered in an alert and installed only when the user
// agrees, after which the program restarts.
#include <chrono>

#include <asio/awaitable.hpp>

#include "shell/app.hpp"

namespace glintmere::updates {

// The time-out of the updater's network requests.
inline constexpr std::chrono::seconds kUpdateRequestTimeout{30};

// Runs on the async runtime's workers; never on the main thread (its alerts are awaited). Does
// nothing while a quit is under way; one check at a time ("Already checking" for a second menu
// check, silence for a second background one). Errors go to an alert (menu) or to one "[updates] "
// line on standard error (background).
asio::awaitable<void> check_for_updates(shell::AppHandle app, bool interactive);

// The task Check for Updates… starts: one interactive check.
asio::awaitable<void> check_for_updates_from_menu(shell::AppHandle app);

}  // namespace glintmere::updates
