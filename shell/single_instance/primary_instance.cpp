#include <unistd.h>

#include <system_error>
#include <utility>

#include "shell/single_instance/launch_listener.hpp"
#include "shell/single_instance/primary_state.hpp"
#include "shell/single_instance/single_instance.hpp"

namespace glintmere::shell {
namespace {

using single_instance::LaunchListener;
using single_instance::PrimaryState;

void wake(const PrimaryState& state) {
  char byte = 1;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] ssize_t written = ::write(state.wake_write.get(), &byte, 1);
}

// Checks under the state's lock that serving may begin, and claims it.
std::expected<void, std::string> claim_serving(PrimaryState* state, const SecondLaunchHandler& handler,
                                               const LaunchExecutor& executor) {
  if (state == nullptr) return std::unexpected("this first instance has been moved away");
  if (!handler) return std::unexpected("no handler for second launches was given");
  if (!executor) return std::unexpected("no executor for second launches was given");
  if (state->stopped) return std::unexpected("this first instance has been stopped");
  if (state->started) return std::unexpected("this first instance is already serving");
  return {};
}

LaunchListener listener_for(const PrimaryState& state, SecondLaunchHandler handler, LaunchExecutor executor) {
  return LaunchListener{state.listener.get(), state.wake_read.get(), state.peer_timeout, std::move(handler),
                        std::move(executor)};
}

const std::filesystem::path kNoPath;

}  // namespace

PrimaryInstance::PrimaryInstance(std::unique_ptr<PrimaryState> state) : state_(std::move(state)) {}

PrimaryInstance::PrimaryInstance(PrimaryInstance&& other) noexcept = default;

PrimaryInstance& PrimaryInstance::operator=(PrimaryInstance&& other) noexcept {
  if (this != &other) {
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

PrimaryInstance::~PrimaryInstance() { stop(); }

std::expected<void, std::string> PrimaryInstance::start(SecondLaunchHandler on_second_launch,
                                                        LaunchExecutor executor) {
  if (!state_) return claim_serving(nullptr, on_second_launch, executor);
  PrimaryState& state = *state_;
  std::lock_guard lock(state.mutex);
  if (auto claimed = claim_serving(&state, on_second_launch, executor); !claimed) return claimed;
  try {
    state.thread =
        std::thread([listener = listener_for(state, std::move(on_second_launch), std::move(executor))] {
          single_instance::serve_launches(listener);
        });
  } catch (const std::exception& error) {
    return std::unexpected(std::string("cannot start the listener thread: ") + error.what());
  }
  state.listener_thread = state.thread.get_id();
  state.started = true;
  return {};
}

std::expected<void, std::string> PrimaryInstance::serve(SecondLaunchHandler on_second_launch,
                                                        LaunchExecutor executor) {
  if (!state_) return claim_serving(nullptr, on_second_launch, executor);
  PrimaryState& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    if (auto claimed = claim_serving(&state, on_second_launch, executor); !claimed) return claimed;
    state.listener_thread = std::this_thread::get_id();
    state.started = true;
    state.serving = true;
  }
  single_instance::serve_launches(listener_for(state, std::move(on_second_launch), std::move(executor)));
  {
    std::lock_guard lock(state.mutex);
    state.serving = false;
  }
  state.serve_ended.notify_all();
  return {};
}

void PrimaryInstance::stop() {
  if (!state_) return;
  PrimaryState& state = *state_;
  std::unique_lock lock(state.mutex);
  if (state.stopped) return;
  wake(state);
  // A job run inline on the listener thread cannot wait for that thread; the listener ends once
  // the job returns, and a later stop() (from elsewhere, or after serve() returned) finishes.
  bool listening_here = state.listener_thread == std::this_thread::get_id() &&
                        (state.serving || state.thread.joinable());
  if (listening_here) return;
  state.stopped = true;
  state.serve_ended.wait(lock, [&state] { return !state.serving; });
  std::thread thread = std::move(state.thread);
  lock.unlock();
  if (thread.joinable()) thread.join();

  // The socket file goes while we still hold the lock, so it cannot be a newer first instance's.
  state.listener.reset();
  ::unlink(state.socket_path.c_str());
  state.lock.reset();
  state.wake_read.reset();
  state.wake_write.reset();
}

const std::filesystem::path& PrimaryInstance::socket_path() const {
  return state_ ? state_->socket_path : kNoPath;
}

const std::filesystem::path& PrimaryInstance::lock_path() const {
  return state_ ? state_->lock_path : kNoPath;
}

}  // namespace glintmere::shell
