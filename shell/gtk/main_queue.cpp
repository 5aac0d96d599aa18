#include "shell/gtk/main_queue.hpp"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace glintmere::shell::gtk {
namespace {

// One source for all queued work, attached once and never removed, rather than a new idle source per
// closure: a page's task-command replies come back this way one after another, and each new source
// costs an allocation, an attach and a removal under the context's lock besides the wake-up.
//
// The source is ready while `pending` is set, and a push wakes the context itself, outside every lock.
// A ready time would do the same job at a cost on each reply: setting it signals the context's wake-up
// while holding the context's lock, so the main thread, woken on the very processor the replying worker
// runs on, could preempt it and block on that lock (and on the queue's) until the worker ran again; and
// clearing it from the dispatch signals the wake-up once more, one write and one read on the main thread
// for nothing.
struct MainQueue {
  GSource* source = nullptr;
  std::mutex mutex;
  std::deque<std::function<void()>> waiting;
  std::atomic<bool> pending{false};
};

// GLib allocates a source's struct itself; the queue hangs off it.
struct QueueSource {
  GSource source;
  MainQueue* queue;
};

MainQueue& queue_of(GSource* source) { return *reinterpret_cast<QueueSource*>(source)->queue; }

gboolean is_pending(GSource* source, gint* timeout) {
  *timeout = -1;
  return queue_of(source).pending.load(std::memory_order_acquire);
}

gboolean check_pending(GSource* source) { return queue_of(source).pending.load(std::memory_order_acquire); }

gboolean run_waiting(GSource* source, GSourceFunc, gpointer) {
  MainQueue& queue = queue_of(source);
  // Only what was waiting when this began: work queued meanwhile runs in a later iteration, so that
  // a steady stream of it cannot keep other sources from their turn.
  std::size_t due = 0;
  {
    std::lock_guard lock(queue.mutex);
    due = queue.waiting.size();
    if (due == 0) queue.pending.store(false, std::memory_order_relaxed);
  }
  // One at a time off the shared queue, never a batch taken aside: a closure that runs a nested loop
  // lets the source dispatch again inside it (it may recurse), and the work behind it goes on, in order.
  for (; due > 0; --due) {
    std::function<void()> fn;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.waiting.empty()) break;
      fn = std::move(queue.waiting.front());
      queue.waiting.pop_front();
      // Under the same lock as the pushes, so that a push after this point makes it pending again.
      if (queue.waiting.empty()) queue.pending.store(false, std::memory_order_relaxed);
    }
    fn();
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs queue_funcs = {is_pending, check_pending, run_waiting, nullptr, nullptr, nullptr};

MainQueue& main_queue() {
  // Never freed: the source lives as long as the default main context, which lives as long as the
  // process. Closures still waiting when the loop ends stay held, as they would in an idle source.
  static MainQueue* const queue = [] {
    auto* made = new MainQueue;
    GSource* source = g_source_new(&queue_funcs, sizeof(QueueSource));
    reinterpret_cast<QueueSource*>(source)->queue = made;
    made->source = source;
    // Default priority, not idle priority: posted work must not wait behind redraws and layout.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_name(source, "glintmere main queue");
    g_source_set_can_recurse(source, TRUE);
    g_source_attach(source, nullptr);
    return made;
  }();
  return *queue;
}

}  // namespace

void queue_on_main(std::function<void()> fn) {
  MainQueue& queue = main_queue();
  bool was_empty = false;
  {
    std::lock_guard lock(queue.mutex);
    was_empty = queue.waiting.empty();
    queue.waiting.push_back(std::move(fn));
    if (was_empty) queue.pending.store(true, std::memory_order_release);
  }
  // A context between its prepare and its poll finds the wake-up signalled and looks again.
  if (was_empty) g_main_context_wakeup(g_source_get_context(queue.source));
}

}  // namespace glintmere::shell::gtk
