#include "shell/runtime/receive_registry.hpp"

#include <utility>

#include <asio/execution/context.hpp>
#include <asio/query.hpp>

namespace glintmere::runtime::detail {

asio::execution_context::id ReceiveRegistry::id;

ReceiveRegistry::ReceiveRegistry(asio::execution_context& context)
    : asio::execution_context::service(context) {}

bool ReceiveRegistry::add(std::shared_ptr<PendingReceive> pending) {
  std::lock_guard lock(mutex_);
  if (shut_down_) return false;
  const PendingReceive* key = pending.get();
  pending_.emplace(key, std::move(pending));
  return true;
}

void ReceiveRegistry::remove(const PendingReceive* pending) {
  std::lock_guard lock(mutex_);
  pending_.erase(pending);
}

void ReceiveRegistry::shutdown() {
  std::unordered_map<const PendingReceive*, std::shared_ptr<PendingReceive>> dropped;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    dropped.swap(pending_);
  }
  // Outside our lock: abandoning takes the receive's own lock, which a sender holds while it calls
  // remove().
  for (auto& [key, pending] : dropped) pending->abandon();
}

ReceiveRegistry& receive_registry_of(const asio::any_io_executor& executor) {
  return asio::use_service<ReceiveRegistry>(asio::query(executor, asio::execution::context));
}

}  // namespace glintmere::runtime::detail
