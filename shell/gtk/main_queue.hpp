#pragma once
// Carrying work to the main thread: closures queued, in order, on the default main context.
#include <functional>

namespace glintmere::shell::gtk {

// Queues `fn` to run once on the thread that runs the default main context, after the closures queued
// before it. Safe from any thread. A closure that never runs (the loop ended first) stays held as long
// as the context lives, as it would in an idle source of its own.
void queue_on_main(std::function<void()> fn);

}  // namespace glintmere::shell::gtk
