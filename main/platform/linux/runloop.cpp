#include "platform/linux/runloop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>

#include "platform/linux/idle.h"

namespace {

// Never destroyed: the process may end from another thread while the loop runs.
struct RunLoop {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    // Touched on the main thread only. A timer object is never freed, so that a handle stays
    // valid for invalidate after the timer is gone; its block is let go once it can never run.
    std::list<NSTimerObject*> timers;
};

RunLoop& loop() {
    static RunLoop* instance = new RunLoop;
    return *instance;
}

// Fires the timers that are due; returns the earliest time still pending, if any.
bool fireDueTimers(Clock::time_point& next) {
    auto& timers = loop().timers;
    for (auto it = timers.begin(); it != timers.end();) {
        NSTimerObject* timer = *it;
        if (timer->valid && timer->due <= Clock::now()) {
            timer->block(timer);
            if (timer->repeats) {
                // A late tick is one tick: the next one comes a whole interval after this one.
                timer->due = Clock::now() + timer->interval;
            } else {
                timer->valid = false;
            }
        }
        if (!timer->valid) {
            timer->block = nullptr;
            it = timers.erase(it);
            continue;
        }
        ++it;
    }
    if (timers.empty()) return false;
    next = Clock::time_point::max();
    for (const auto& timer : timers)
        next = std::min(next, timer->due);
    return true;
}

}  // namespace

void postToMainQueue(std::function<void()> task) {
    {
        std::lock_guard lock(loop().mutex);
        loop().tasks.push_back(std::move(task));
    }
    loop().wake.notify_one();
}

void serveMainRunLoop() {
    RunLoop& self = loop();
    for (;;) {
        Clock::time_point next;
        bool timed = fireDueTimers(next);
        std::function<void()> task;
        {
            std::unique_lock lock(self.mutex);
            // With no timer pending the loop sleeps until a task comes: no wake-ups while idle.
            if (timed)
                self.wake.wait_until(lock, next, [&] { return !self.tasks.empty(); });
            else
                while (self.tasks.empty())
                    waitWhileIdle(self.wake.native_handle(), lock.mutex()->native_handle());
            if (self.tasks.empty()) continue;
            task = std::move(self.tasks.front());
            self.tasks.pop_front();
        }
        task();
    }
}

void addTimer(NSTimerObject* timer) {
    loop().timers.push_back(timer);
}
