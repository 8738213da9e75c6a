// The dispatch interface: the main queue, served by the main run loop, and the global queue, which
// works on several threads at once.
#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dispatch.h"
#include "platform/linux/runloop.h"

struct dispatch_queue_s {};

dispatch_queue_t dispatch_get_main_queue() {
    static dispatch_queue_s mainQueue;
    return &mainQueue;
}

void dispatch_main() {
    serveMainRunLoop();
}

dispatch_queue_t dispatch_get_global_queue(long, unsigned long) {
    static dispatch_queue_s globalQueue;
    return &globalQueue;
}

void dispatch_apply(size_t iterations, dispatch_queue_t, const std::function<void(size_t)>& block) {
    std::atomic<size_t> next = 0;
    auto work = [&] {
        for (size_t i; (i = next++) < iterations;)
            block(i);
    };
    size_t threads =
        std::min<size_t>(iterations, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    // Threads that cannot be started (a parent's limit on processes) mean fewer; with none, the
    // calling thread does all the work.
    try {
        helpers.reserve(threads);
        while (helpers.size() + 1 < threads)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
}
