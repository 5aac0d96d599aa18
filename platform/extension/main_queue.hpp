#pragma once
// The main queue of a tool: work queued, in order, on the default main context, which the thread
// that runs the tool's main loop serves.
#include <functional>

namespace glintmere::platform::extension {

// Queues `work` to run once on the default main context, after what was queued before it; never
// runs it inside this call. Any thread.
void dispatch_main(std::function<void()> work);

}  // namespace glintmere::platform::extension
