#pragma once
// The queue on which the system answers a tool's requests (loads of shared items, opening the
// program): one thread of its own, serving the work in the order it was queued, so that a chain of
// steps that each start from the completion of the one before runs one step at a time, while the
// main thread keeps the tool's window alive.
#include <functional>

namespace glintmere::platform::extension {

// Queues `work` to run once on the system queue's thread, after what was queued before it; never runs
// it inside this call. Any thread.
void dispatch_system(std::function<void()> work);

}  // namespace glintmere::platform::extension
