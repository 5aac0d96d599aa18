#pragma once
// Keeps track of one-shot receives suspended on an execution context, so that the context's shutdown
// can drop them. Without it, a task waiting on a sender that outlives the runtime (one held by a
// window callback, say) would keep its coroutine alive past the runtime and later resume it into a
// destroyed context.
#include <memory>
#include <mutex>
#include <unordered_map>

#include <asio/any_io_executor.hpp>
#include <asio/execution_context.hpp>

namespace glintmere::runtime::detail {

// A receive suspended until its sender sends or goes away.
class PendingReceive {
 public:
  virtual ~PendingReceive() = default;
  // Drops the suspended task without resuming it; later sends no longer reach it.
  virtual void abandon() noexcept = 0;
};

class ReceiveRegistry final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit ReceiveRegistry(asio::execution_context& context);

  // False once the context has shut down: the caller then drops the receive itself.
  bool add(std::shared_ptr<PendingReceive> pending);
  void remove(const PendingReceive* pending);

 private:
  void shutdown() override;

  std::mutex mutex_;
  bool shut_down_ = false;
  std::unordered_map<const PendingReceive*, std::shared_ptr<PendingReceive>> pending_;
};

// The registry of the execution context behind `executor`, created on first use.
ReceiveRegistry& receive_registry_of(const asio::any_io_executor& executor);

}  // namespace glintmere::runtime::detail
