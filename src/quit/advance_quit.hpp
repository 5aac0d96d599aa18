#pragma once
// The quit hand-shake's one state machine: every exit request, the page's go-ahead and the fallback
// move `Quitting` through it, one atomic step each.
#include "shell/state_registry.hpp"
#include "src/quit/quitting.hpp"

namespace glintmere {

enum class QuitRequest {
  NoPage = 0,    // there is no app page to ask
  PageOpen = 1,  // an app page can be asked
  PageReady = 2  // the page, or the fallback, says go
};

enum class QuitDecision {
  AskPage = 0,     // ask the page and hold the exit back
  ExitNow = 1,     // let this exit request through
  FinishExit = 2,  // ask for the exit the page was waiting for
  NoChange = 3
};

// Moves the phase under "quitting lock" and says what to do. `Quitting` must be registered. Any thread.
QuitDecision advance_quit(const shell::StateRegistry& state, QuitRequest request);

// True while no quit is under way (also when `Quitting` is not registered). Any thread.
bool not_quitting(const shell::StateRegistry& state);

}  // namespace glintmere
