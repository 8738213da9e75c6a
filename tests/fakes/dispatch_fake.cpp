// The main queue as a token: the fakes that take a queue run their blocks when a test says so.
#include "platform/dispatch.h"

struct dispatch_queue_s {};

dispatch_queue_t dispatch_get_main_queue() {
    static dispatch_queue_s main;
    return &main;
}

dispatch_queue_t dispatch_get_global_queue(long, unsigned long) {
    static dispatch_queue_s global;
    return &global;
}

// In order, on the calling thread.
void dispatch_apply(size_t iterations, dispatch_queue_t, const std::function<void(size_t)>& block) {
    for (size_t i = 0; i < iterations; ++i)
        block(i);
}
