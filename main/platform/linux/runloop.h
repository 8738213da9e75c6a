// The main run loop of the Linux platform: one queue of tasks that any thread may post to, plus
// the timers, served on the main thread. Backend threads never call program code; they post here.
#pragma once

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
