#pragma once
// A one-shot channel: one value, handed from any thread to one receiver that either awaits it in a
// task or waits for it on a thread outside the runtime. This is how a task waits for the user or for
// the main thread without holding a worker.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include "shell/runtime/receive_registry.hpp"
#include "shell/runtime/runtime.hpp"

namespace glintmere::runtime {

namespace detail {

template <class T>
class OneshotState final : public PendingReceive {
 public:
  // First call wins: stores `value` (or, for the sender going away, nothing) and wakes the receiver.
  bool complete(std::optional<T> value) {
    {
      std::lock_guard lock(mutex_);
      if (completed_) return false;
      completed_ = true;
      value_ = std::move(value);
      if (waiter_) {
        // Resume and unregister under our lock: a registry shutting down concurrently then waits in
        // abandon() until the resumption has been posted, so it is posted while its context still
        // exists.
        auto waiter = std::exchange(waiter_, nullptr);
        waiter(std::exchange(value_, std::nullopt));
        if (registry_ != nullptr) std::exchange(registry_, nullptr)->remove(this);
      }
    }
    completed_signal_.notify_all();
    return true;
  }

  // The value if the channel is complete (consumed: a later call gets nothing), else no answer yet.
  std::optional<std::optional<T>> take_if_complete() {
    std::lock_guard lock(mutex_);
    if (!completed_) return std::nullopt;
    return std::exchange(value_, std::nullopt);
  }

  std::optional<T> wait_blocking() {
    std::unique_lock lock(mutex_);
    completed_signal_.wait(lock, [this] { return completed_; });
    return std::exchange(value_, std::nullopt);
  }

  template <class Handler>
  void suspend(Handler handler, const std::shared_ptr<OneshotState>& self) {
    auto resume_on =
        asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    auto resume = [handler = std::move(handler), resume_on](std::optional<T> value) mutable {
      asio::post(resume_on, [handler = std::move(handler), value = std::move(value)]() mutable {
        std::move(handler)(std::move(value));
      });
    };
    ReceiveRegistry& registry = receive_registry_of(resume_on);
    std::unique_lock lock(mutex_);
    if (completed_) {
      resume(std::exchange(value_, std::nullopt));
      return;
    }
    if (waiter_) abort_with("a one-shot receiver was awaited twice at the same time");
    if (!registry.add(self)) return;  // the context is shutting down: the task is dropped, not resumed
    registry_ = &registry;
    waiter_ = std::move(resume);
  }

  // The receiving end is gone (destroyed without taking a value): no one will read what is sent.
  void drop_receiver() noexcept { receiver_dropped_ = true; }
  bool receiver_dropped() const noexcept { return receiver_dropped_; }

  void abandon() noexcept override {
    std::move_only_function<void(std::optional<T>)> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped = std::exchange(waiter_, nullptr);
      registry_ = nullptr;
    }
    // `dropped` is destroyed here, outside the lock: that destroys the suspended task.
  }

 private:
  std::mutex mutex_;
  std::condition_variable completed_signal_;
  bool completed_ = false;
  std::optional<T> value_;
  std::move_only_function<void(std::optional<T>)> waiter_;
  ReceiveRegistry* registry_ = nullptr;
  std::atomic<bool> receiver_dropped_{false};
};

template <class T>
asio::awaitable<std::optional<T>> receive(std::shared_ptr<OneshotState<T>> state) {
  if (!state) co_return std::nullopt;
  if (auto ready = state->take_if_complete()) co_return std::move(*ready);
  // Named, not written inside the co_await: g++ 12 destroys a capturing lambda written inside a
  // co_await expression twice.
  auto initiate = [state](auto handler) { state->suspend(std::move(handler), state); };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::optional<T>)>(
      std::move(initiate), asio::use_awaitable);
}

}  // namespace detail

template <class T>
struct Oneshot;

// The sending half. Move-only; it may be kept in any slot (a mutex-guarded optional in a completion
// callback, say) and used from any thread. Destroying it, or assigning over it, without having sent
// completes the channel with nothing.
template <class T>
class Sender {
 public:
  Sender() = default;  // belongs to no channel; send() reports false
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { close(); }

  // Delivers `value` if nothing has been sent yet and reports true; every later call changes nothing
  // and reports false. Safe to call from several threads at once on the same Sender: exactly one
  // call wins. A receiver that has gone away does not make the first send fail; the value is dropped.
  bool send(T value) const { return state_ != nullptr && state_->complete(std::move(value)); }

  // False once the Receiver has been destroyed: whatever is sent from then on is dropped unread.
  bool receiver_alive() const { return state_ != nullptr && !state_->receiver_dropped(); }

 private:
  template <class U>
  friend Oneshot<U> oneshot();
  explicit Sender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

  void close() noexcept {
    if (state_) std::exchange(state_, nullptr)->complete(std::nullopt);
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

// The receiving half. Move-only. One receive at a time; the first completed receive takes the value,
// any later one gets nothing.
template <class T>
class Receiver {
 public:
  Receiver() = default;  // belongs to no channel; receives nothing
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { drop(); }

  // Awaited in a task: resumes on the task's executor with the value, or with nothing once the
  // sender is gone without sending. The returned awaitable keeps the channel alive by itself. If the
  // runtime is destroyed while the task waits, the task is destroyed and never resumes.
  asio::awaitable<std::optional<T>> recv() { return detail::receive(state_); }

  // Waits on the calling thread, which must not be a runtime worker (that aborts the process: the
  // worker would sit blocked). For threads outside the runtime.
  std::optional<T> blocking_recv() {
    if (detail::current_thread_is_any_worker()) {
      detail::abort_with(
          "Receiver::blocking_recv called from a runtime worker thread; it would block the worker. "
          "Await recv() instead.");
    }
    if (!state_) return std::nullopt;
    return state_->wait_blocking();
  }

 private:
  template <class U>
  friend Oneshot<U> oneshot();
  explicit Receiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

  void drop() noexcept {
    if (state_) std::exchange(state_, nullptr)->drop_receiver();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
struct Oneshot {
  Sender<T> sender;
  Receiver<T> receiver;
};

// A new channel: `auto [sender, receiver] = oneshot<int>();`
template <class T>
Oneshot<T> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return Oneshot<T>{Sender<T>(state), Receiver<T>(std::move(state))};
}

}  // namespace glintmere::runtime
