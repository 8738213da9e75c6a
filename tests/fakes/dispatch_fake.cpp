// The main queue as a token: the fakes that take a queue run their blocks when a test says so.
#include "platform/dispatch.h"

struct dispatch_queue_s {};

dispatch_queue_t dispatch_get_main_queue() {
    static dispatch_queue_s main;
    return &main;
}
