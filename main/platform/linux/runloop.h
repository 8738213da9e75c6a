// The main run loop of the Linux platform: one queue of tasks that any thread may post to, the
// timers, and descriptors to wait on, all served on the main thread, which waits in one poll for
// whichever comes first. Backend threads never call program code; they post here.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>

#include "platform/foundation.h"

using Clock = std::chrono::steady_clock;

void postToMainQueue(std::function<void()> task);

[[noreturn]] void serveMainRunLoop();

struct NSTimerObject {
    Clock::duration interval;
    bool repeats;
    std::function<void(NSTimer)> block;
    Clock::time_point due;
    bool valid = true;
};

// Hands the loop a timer to fire on the main thread; the loop keeps it for good.
void addTimer(NSTimerObject* timer);

// A descriptor the loop waits on, as libuv's uv_poll_t; touched on the main thread only. Before
// each wait `prepare` (when set) may change what is waited for; after it `ready` runs with the
// events that came, or with none once `until` has passed. A negative fd is not waited on.
struct RunLoopDescriptor {
    int fd = -1;
    short events = POLLIN;
    Clock::time_point until = Clock::time_point::max();
    std::function<void(RunLoopDescriptor&)> prepare;
    std::function<void(short revents)> ready;
};

// The loop waits on the descriptor from its next wait on, until it is removed. The caller keeps
// it alive until then; once removed (also from inside its own ready) the loop never touches it
// again, and it may be freed when the call that removed it has returned.
void addDescriptor(RunLoopDescriptor* descriptor);
void removeDescriptor(RunLoopDescriptor* descriptor);
