// The Linux main run loop, which never returns: each case runs in a child process that ends
// through exitProcess with the status the case computed.
#include "platform/linux/runloop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/foundation.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The same 50 ms twice: the timer takes seconds as a double, the checks compare in milliseconds.
constexpr double interval = 0.05;
constexpr milliseconds step{50};

TEST(RunLoopDeathTest, TheFirstTickComesOneIntervalAfterScheduling) {
    EXPECT_EXIT(
        {
            auto scheduled = Clock::now();
            scheduledTimerWithTimeInterval(interval, true, [scheduled](NSTimer) {
                // Status 2 marks a wrong result. The child has to exit by itself, since the loop
                // does not return.
                exitProcess(Clock::now() - scheduled >= step ? 0 : 2);
            });
            serveMainRunLoop();
        },
        testing::ExitedWithCode(0), "");
}

TEST(RunLoopDeathTest, ALateTickIsOneTickNotABurst) {
    EXPECT_EXIT(
        {
            static int ticks = 0;
            static Clock::time_point lateEnded;
            scheduledTimerWithTimeInterval(interval, true, [](NSTimer) {
                if (++ticks == 1) {
                    // Blocks the loop for 250 ms, so several ticks fall due while the first is
                    // still running.
                    auto until = Clock::now() + 5 * step;  // late by several intervals
                    while (Clock::now() < until) {
                    }
                    lateEnded = Clock::now();
                    return;
                }
                // Ticks made up for the missed ones would come at once. The next has to wait a
                // full interval from the end of the late one.
                exitProcess(Clock::now() - lateEnded >= step ? 0 : 2);
            });
            serveMainRunLoop();
        },
        testing::ExitedWithCode(0), "");
}

TEST(RunLoopDeathTest, InvalidatingInsideTheTickAndAfterTheTimerIsGoneIsSafe) {
    EXPECT_EXIT(
        {
            static int ticks = 0;
            scheduledTimerWithTimeInterval(interval, true, [](NSTimer timer) {
                invalidate(timer);
                ++ticks;
                // Runs after the loop has let go of the timer.
                postToMainQueue([timer] {
                    // The task holds its own copy of the handle, so a second invalidate on a
                    // finished timer has to do no harm.
                    invalidate(timer);
                    // Waits 200 ms, time enough for a timer that was still alive to tick again and
                    // raise the count above one.
                    scheduledTimerWithTimeInterval(
                        4 * interval, false, [](NSTimer) { exitProcess(ticks == 1 ? 0 : 2); });
                });
            });
            serveMainRunLoop();
        },
        testing::ExitedWithCode(0), "");
}

TEST(RunLoopDeathTest, TasksFromOtherThreadsRunInOrderOnTheMainThread) {
    EXPECT_EXIT(
        {
            static std::thread::id mainThread = std::this_thread::get_id();
            static int next = 0;
            detachNewThreadWithBlock([] {
                for (int i = 0; i < 100; ++i)
                    postToMainQueue([i] {
                        // The thread is compared first, so next is touched only on the main thread
                        // and needs no lock. Each task has to find its own number there, which
                        // proves the order.
                        if (std::this_thread::get_id() != mainThread || i != next++) exitProcess(2);
                        // The task with i = 99 raises next to 100 and ends the child.
                        if (next == 100) exitProcess(0);
                    });
            });
            serveMainRunLoop();
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
