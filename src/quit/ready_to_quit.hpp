#pragma once
// The page's go-ahead to end the program, and the timer that gives it on the page's behalf.
#include <chrono>

#include <asio/awaitable.hpp>

#include "shell/app.hpp"

namespace glintmere {

// How long a page that was asked may take before the program ends anyway.
inline constexpr std::chrono::seconds kQuitFallbackDelay{18};

// Asks the shell for the exit (code 0) when the page was asked and nobody has said go yet; otherwise
// changes nothing. Any thread.
void ready_to_quit(const shell::AppHandle& app);

// Waits `delay` on the runtime's timer, then says go for the page. A page that answered first has
// already moved the phase on, so this then does nothing.
asio::awaitable<void> quit_fallback(shell::AppHandle app,
                                    std::chrono::steady_clock::duration delay = kQuitFallbackDelay);

}  // namespace glintmere
