#include "platform/extension/system_queue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace glintmere::platform::extension {
namespace {

struct SystemQueue {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<std::function<void()>> work;
  bool started = false;

  void serve() {
    for (;;) {
      std::function<void()> next;
      {
        std::unique_lock guard(lock);
        ready.wait(guard, [this] { return !work.empty(); });
        next = std::move(work.front());
        work.pop_front();
      }
      next();
    }
  }
};

// Never destroyed: its thread may still wait on it while the process exits.
SystemQueue& system_queue() {
  static SystemQueue* queue = new SystemQueue;
  return *queue;
}

}  // namespace

void dispatch_system(std::function<void()> work) {
  SystemQueue& queue = system_queue();
  std::lock_guard guard(queue.lock);
  queue.work.push_back(std::move(work));
  if (!queue.started) {
    queue.started = true;
    std::thread([&queue] { queue.serve(); }).detach();
  }
  queue.ready.notify_one();
}

}  // namespace glintmere::platform::extension
