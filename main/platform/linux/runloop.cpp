#include "platform/linux/runloop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "platform/linux/idle.h"

namespace {

// Without an eventfd (no descriptor was left for it) tasks from other threads are looked for
// this often.
constexpr auto withoutWakeUp = std::chrono::milliseconds(10);

// Never destroyed: the process may end from another thread while the loop runs.
struct RunLoop {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;  // under the mutex
    bool waiting = false;  // under the mutex: the loop waits with no task pending, or is about to
    // Written when a task comes for a waiting loop, which ends its wait.
    const int wakeUp = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Touched on the main thread only. A timer object is never freed, so that a handle stays
    // valid for invalidate after the timer is gone; its block is let go once it can never run.
    std::list<NSTimerObject*> timers;
    std::vector<RunLoopDescriptor*> descriptors;  // null where one was removed
    std::vector<pollfd> polled;                   // the descriptors of the last wait, in order
};

RunLoop& loop() {
    static RunLoop* instance = new RunLoop;
    return *instance;
}

void fireDueTimers() {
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
}

// poll's time-out for a wait until then: -1 for none, rounded up so that no wait ends early.
int millisecondsUntil(Clock::time_point until) {
    if (until == Clock::time_point::max()) return -1;
    const Clock::time_point now = Clock::now();
    if (until <= now) return 0;  // also time_point::min(), which no subtraction may take
    const auto left = until - now;
    return int(
        std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT32_MAX));
}

// Waits for the first of: a task, a timer's time, a descriptor's events or its time-out.
void wait(RunLoop& self) {
    Clock::time_point until = Clock::time_point::max();
    for (const NSTimerObject* timer : self.timers)
        if (timer->valid) until = std::min(until, timer->due);
    std::erase(self.descriptors, nullptr);
    self.polled.clear();
    for (RunLoopDescriptor* descriptor : self.descriptors) {
        if (descriptor->prepare) descriptor->prepare(*descriptor);
        self.polled.push_back({descriptor->fd, descriptor->events, 0});
        until = std::min(until, descriptor->until);
    }
    self.polled.push_back({self.wakeUp, POLLIN, 0});
    if (self.wakeUp < 0) until = std::min(until, Clock::now() + withoutWakeUp);
    {
        std::lock_guard lock(self.mutex);
        if (self.tasks.empty())
            self.waiting = true;
        else
            until = Clock::time_point::min();
    }
    const int milliseconds = millisecondsUntil(until);
    // A wait with no end may last for hours: the stack below it goes back first. With no end the
    // loop has no wake-ups while idle.
    const int status = milliseconds < 0
                           ? pollWhileIdle(self.polled.data(), self.polled.size(), -1)
                           : poll(self.polled.data(), self.polled.size(), milliseconds);
    {
        std::lock_guard lock(self.mutex);
        self.waiting = false;
    }
    if (status < 0)
        for (pollfd& polled : self.polled)
            polled.revents = 0;
    if (self.polled.back().revents) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t read = ::read(self.wakeUp, &count, sizeof count);
    }
}

// Each descriptor of the wait whose events came or whose time is up; those added meanwhile wait
// for the next one.
void performReadyDescriptors(RunLoop& self) {
    const Clock::time_point now = Clock::now();
    const std::size_t count = self.polled.size() - 1;
    for (std::size_t i = 0; i < count; ++i) {
        RunLoopDescriptor* descriptor = self.descriptors[i];
        if (!descriptor) continue;
        const short revents = self.polled[i].revents;
        if (revents || descriptor->until <= now) descriptor->ready(revents);
    }
}

}  // namespace

void postToMainQueue(std::function<void()> task) {
    RunLoop& self = loop();
    bool wake = false;
    {
        std::lock_guard lock(self.mutex);
        self.tasks.push_back(std::move(task));
        std::swap(wake, self.waiting);
    }
    if (wake && self.wakeUp >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(self.wakeUp, &one, sizeof one);
    }
}

void serveMainRunLoop() {
    RunLoop& self = loop();
    std::vector<std::function<void()>> batch;
    for (;;) {
        // Descriptors first: the end of standard input, say, ends the process before a task
        // that came at the same time writes a line.
        wait(self);
        performReadyDescriptors(self);
        fireDueTimers();
        {
            std::lock_guard lock(self.mutex);
            batch.swap(self.tasks);
        }
        // Tasks posted meanwhile run after the next wait, which then does not wait.
        for (auto& task : batch)
            task();
        batch.clear();
    }
}

void addTimer(NSTimerObject* timer) {
    loop().timers.push_back(timer);
}

void addDescriptor(RunLoopDescriptor* descriptor) {
    loop().descriptors.push_back(descriptor);
}

void removeDescriptor(RunLoopDescriptor* descriptor) {
    auto& descriptors = loop().descriptors;
    std::replace(descriptors.begin(), descriptors.end(), descriptor,
                 static_cast<RunLoopDescriptor*>(nullptr));
}
