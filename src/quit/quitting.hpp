#pragma once
// Where the quit hand-shake with the page stands, under "quitting lock".
#include <mutex>

namespace glintmere {

enum class QuitPhase { Idle = 0, AskedPage = 1, Exiting = 2 };

struct Quitting {
  mutable std::mutex quitting_lock;
  QuitPhase phase = QuitPhase::Idle;
};

}  // namespace glintmere
