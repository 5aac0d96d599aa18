#include "src/quit/advance_quit.hpp"

#include <mutex>

namespace glintmere {
namespace {

struct Step {
  QuitPhase next;
  QuitDecision decision;
};

// Row: the phase before; column: the request. The phase never goes back to Idle, and once it is
// Exiting every exit request goes through.
Step step(QuitPhase phase, QuitRequest request) {
  switch (phase) {
    case QuitPhase::Idle:
      switch (request) {
        case QuitRequest::NoPage: return {QuitPhase::Exiting, QuitDecision::ExitNow};
        case QuitRequest::PageOpen: return {QuitPhase::AskedPage, QuitDecision::AskPage};
        case QuitRequest::PageReady: return {QuitPhase::Idle, QuitDecision::NoChange};
      }
      break;
    case QuitPhase::AskedPage:
      switch (request) {
        case QuitRequest::NoPage:
        case QuitRequest::PageOpen: return {QuitPhase::Exiting, QuitDecision::ExitNow};
        case QuitRequest::PageReady: return {QuitPhase::Exiting, QuitDecision::FinishExit};
      }
      break;
    case QuitPhase::Exiting:
      switch (request) {
        case QuitRequest::NoPage:
        case QuitRequest::PageOpen: return {QuitPhase::Exiting, QuitDecision::ExitNow};
        case QuitRequest::PageReady: return {QuitPhase::Exiting, QuitDecision::NoChange};
      }
      break;
  }
  return {phase, QuitDecision::NoChange};
}

}  // namespace

QuitDecision advance_quit(const shell::StateRegistry& state, QuitRequest request) {
  Quitting* quitting = state.try_get<Quitting>();
  if (quitting == nullptr) return QuitDecision::NoChange;
  std::lock_guard quitting_lock(quitting->quitting_lock);
  const Step next = step(quitting->phase, request);
  quitting->phase = next.next;
  return next.decision;
}

bool not_quitting(const shell::StateRegistry& state) {
  Quitting* quitting = state.try_get<Quitting>();
  if (quitting == nullptr) return true;
  std::lock_guard quitting_lock(quitting->quitting_lock);
  return quitting->phase == QuitPhase::Idle;
}

}  // namespace glintmere
