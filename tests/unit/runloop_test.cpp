// The Linux main run loop, which never returns: each case runs in a child process that ends
// through exitProcess with the status the case computed.
#include "platform/linux/runloop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/foundation.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Cases feed the main run loop with timers, posted tasks and descriptors, enter it, and let a
// callback decide the result. A callback exits with 0 when what it observed held and with 2 when
// it did not; 3 means that a pipe could not be set up. The first source has to be registered
// before serveMainRunLoop, because nothing placed after that call would run. State shared between
// callbacks sits in function statics, which lambdas reach without a capture; changes to it stay in
// the child process.
constexpr double interval = 0.05;
// The same 50 ms as interval, as a duration that can be compared with Clock differences; the two
// must change together.
constexpr milliseconds step{50};

TEST(RunLoopDeathTest, TheFirstTickComesOneIntervalAfterScheduling) {
    EXPECT_EXIT(
        {
            auto scheduled = Clock::now();
            scheduledTimerWithTimeInterval(interval, true, [scheduled](NSTimer) {
                // A lower bound alone, so a busy machine that ticks late still passes. The clock
                // is read before the timer is scheduled, so the measured span cannot come out
                // shorter than the timer's real wait.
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
                    // Spinning holds the main thread for 250 ms, so further ticks of the 50 ms
                    // timer fall due while the first is still running.
                    auto until = Clock::now() + 5 * step;  // late by several intervals
                    while (Clock::now() < until) {
                    }
                    lateEnded = Clock::now();
                    return;
                }
                // Measured from the end of the late tick: a loop that made up for missed ticks
                // would call again at once, with a difference near 0, and exit with 2.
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
                    invalidate(timer);
                    // 200 ms leaves room for several more 50 ms ticks. Had the repeating timer
                    // survived, ticks would be above 1 by then.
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
                // One thread posts all hundred tasks, so the expected order is simply 0 to 99.
                for (int i = 0; i < 100; ++i)
                    postToMainQueue([i] {
                        // Task i must find next equal to i: task 0 sees 0 and leaves 1. The thread
                        // is compared first, so a task on a wrong thread exits before it touches
                        // next, which has no lock.
                        if (std::this_thread::get_id() != mainThread || i != next++) exitProcess(2);
                        if (next == 100) exitProcess(0);
                    });
            });
            serveMainRunLoop();
        },
        testing::ExitedWithCode(0), "");
}

// The inner task is posted from inside the loop, with no other thread to wake it. If the loop
// slept regardless, SIGALRM would kill the child, which does not count as an exit with 0.
TEST(RunLoopDeathTest, ATaskPostedOnTheMainThreadRunsWithoutAWait) {
    EXPECT_EXIT(
        {
            alarm(5);  // a wait for nothing fails the case rather than hanging
            // A task that posts the next: each time the loop comes to wait, a task is pending.
            postToMainQueue([] { postToMainQueue([] { exitProcess(0); }); });
            serveMainRunLoop();
        },
        testing::ExitedWithCode(0), "");
}

TEST(RunLoopDeathTest, ADescriptorThatBecomesReadyIsServedOnTheMainThread) {
    EXPECT_EXIT(
        {
            static std::thread::id mainThread = std::this_thread::get_id();
            static int pipe[2];
            if (::pipe(pipe) != 0) exitProcess(3);
            static RunLoopDescriptor readable;
            readable.fd = pipe[0];
            readable.ready = [](short revents) {
                char byte = 0;
                const bool read = ::read(pipe[0], &byte, 1) == 1 && byte == 'x';
                // revents is masked because other bits may be set beside POLLIN.
                exitProcess(
                    read && (revents & POLLIN) && std::this_thread::get_id() == mainThread ? 0 : 2);
            };
            addDescriptor(&readable);
            detachNewThreadWithBlock([] {
                // Gives the loop time to start waiting, so that the byte normally arrives during
                // the wait and not before it.
                std::this_thread::sleep_for(step);
                [[maybe_unused]] ssize_t written = ::write(pipe[1], "x", 1);
            });
            serveMainRunLoop();
        },
        testing::ExitedWithCode(0), "");
}

TEST(RunLoopDeathTest, ADescriptorWhoseTimeIsUpIsServedWithNoEvents) {
    EXPECT_EXIT(
        {
            static auto started = Clock::now();
            static RunLoopDescriptor waiting;  // on no descriptor at all, only until its time
            waiting.until = started + step;
            waiting.ready = [](short revents) {
                // until is a point in time, not a length, so the callback may not come before
                // started + 50 ms. Zero revents tells a time that ran out from a descriptor that
                // became ready.
                exitProcess(revents == 0 && Clock::now() >= started + step ? 0 : 2);
            };
            addDescriptor(&waiting);
            serveMainRunLoop();
        },
        testing::ExitedWithCode(0), "");
}

// The unread byte keeps the pipe readable on every pass, so a failed removal would raise served
// well above 1 before the 50 ms timer checks it.
TEST(RunLoopDeathTest, ADescriptorRemovedFromItsOwnReadyIsNotServedAgain) {
    EXPECT_EXIT(
        {
            static int pipe[2];
            if (::pipe(pipe) != 0 || ::write(pipe[1], "x", 1) != 1) exitProcess(3);
            static int served = 0;
            static RunLoopDescriptor readable;  // stays readable: nothing reads it
            readable.fd = pipe[0];
            readable.ready = [](short) {
                ++served;
                removeDescriptor(&readable);
            };
            addDescriptor(&readable);
            scheduledTimerWithTimeInterval(interval, false,
                                           [](NSTimer) { exitProcess(served == 1 ? 0 : 2); });
            serveMainRunLoop();
        },
        testing::ExitedWithCode(0), "");
}

// Both callbacks are due when the loop starts, and whichever runs first sets the status, so the
// order alone decides between 0 and 2.
TEST(RunLoopDeathTest, TheEndOfStandardInputIsSeenBeforeATaskThatCameWithIt) {
    EXPECT_EXIT(
        {
            int input[2];
            if (::pipe(input) != 0 || dup2(input[0], 0) != 0) exitProcess(3);
            close(input[1]);  // at its end from the start
            readStandardInputToEndOfFileInBackgroundAndNotify([] { exitProcess(0); });
            postToMainQueue([] { exitProcess(2); });
            serveMainRunLoop();
        },
        testing::ExitedWithCode(0), "");
}

// output[0] stays open on purpose: with no read end left, a write would fail at once instead of
// waiting.
TEST(RunLoopDeathTest, TheEndOfStandardInputEndsAWriteThatWaitsForTheParentToRead) {
    EXPECT_EXIT(
        {
            int input[2];
            int output[2];
            if (::pipe(input) != 0 || ::pipe(output) != 0 || dup2(input[0], 0) != 0 ||
                dup2(output[1], 1) != 1)
                exitProcess(3);
            alarm(10);  // a write that waits for good fails the case rather than hanging
            // The output pipe is full and nobody reads it: a write would wait for good.
            fcntl(1, F_SETFL, O_NONBLOCK);
            const std::string block(4096, 'x');
            while (::write(1, block.data(), block.size()) > 0) {
            }
            fcntl(1, F_SETFL, 0);
            static int inputWriter = input[1];
            readStandardInputToEndOfFileInBackgroundAndNotify([] { exitProcess(0); });
            postToMainQueue([] {
                // Has to start before the write, which then blocks the main thread; input[1] is
                // the last write end, so closing it from here ends standard input.
                detachNewThreadWithBlock([] {
                    std::this_thread::sleep_for(step);
                    close(inputWriter);
                });
                writeStandardOutput("dark\n");
                // Reached if the write returns, which means that the end of input did not end the
                // process during the wait.
                exitProcess(2);
            });
            serveMainRunLoop();
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
