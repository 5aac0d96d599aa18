#pragma once
// Carrying work to the main thread: a closure queued on the default main context.
#include <functional>

namespace glintmere::shell::gtk {

// Queues `fn` to run once on the thread that runs the default main context. Safe from any thread. A
// closure that never runs (the loop ended first) is still destroyed with its source, never leaked
// while the context lives.
void queue_on_main(std::function<void()> fn);

}  // namespace glintmere::shell::gtk
