#include "shell/gtk/main_queue.hpp"

#include <glib.h>

#include <deque>
#include <mutex>
#include <utility>

namespace glintmere::shell::gtk {
namespace {

// One source for all queued work, attached once and never removed, rather than a new idle source per
// closure: a page's task-command replies come back this way one after another, and each new source
// costs an allocation, an attach and a removal under the context's lock besides the wake-up.
struct MainQueue {
  GSource* source = nullptr;
  std::mutex mutex;
  std::deque<std::function<void()>> waiting;
};

// GLib allocates a source's struct itself; the queue hangs off it.
struct QueueSource {
  GSource source;
  MainQueue* queue;
};

gboolean run_waiting(GSource* source, GSourceFunc, gpointer) {
  MainQueue& queue = *reinterpret_cast<QueueSource*>(source)->queue;
  // Only what was waiting when this began: work queued meanwhile runs in a later iteration, so that
  // a steady stream of it cannot keep other sources from their turn.
  std::size_t due = 0;
  {
    std::lock_guard lock(queue.mutex);
    due = queue.waiting.size();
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
      // Under the same lock as the pushes, so that a push after this point makes it ready again.
      if (queue.waiting.empty()) g_source_set_ready_time(source, -1);
    }
    fn();
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs queue_funcs = {nullptr, nullptr, run_waiting, nullptr, nullptr, nullptr};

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
  std::lock_guard lock(queue.mutex);
  const bool was_empty = queue.waiting.empty();
  queue.waiting.push_back(std::move(fn));
  // Marking the source ready wakes the context when it is waiting in another thread; GLib itself
  // does this from any thread (a GCancellable's source is made ready by whichever thread cancels).
  if (was_empty) g_source_set_ready_time(queue.source, 0);
}

}  // namespace glintmere::shell::gtk
