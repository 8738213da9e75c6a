// The main dispatch queue, shaped after libdispatch. The queue is served on the main thread.
#pragma once

struct dispatch_queue_s;
using dispatch_queue_t = dispatch_queue_s*;

dispatch_queue_t dispatch_get_main_queue();

// Serves the main queue (and the main run loop's timers) on the calling main thread for good.
[[noreturn]] void dispatch_main();
