// The main dispatch queue, shaped after libdispatch. The queue is served on the main thread.
// Blocks can also be applied to the items of a job on several threads at once.
#pragma once

#include <cstddef>
#include <functional>

struct dispatch_queue_s;
using dispatch_queue_t = dispatch_queue_s*;

dispatch_queue_t dispatch_get_main_queue();

// Serves the main queue (and the main run loop's timers) on the calling main thread for good.
[[noreturn]] void dispatch_main();

// A queue whose blocks run on threads of their own, several at once.
dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long flags);

// Runs block(0) to block(iterations - 1) on the queue, as many at once as it can, and returns
// once every one has returned.
void dispatch_apply(size_t iterations, dispatch_queue_t queue,
                    const std::function<void(size_t)>& block);
