// The entry point: process-wide state, command dispatch and the stdin watchdog.
#include <chrono>
#include <semaphore>
#include <string_view>

#include "calendar/read.h"
#include "calendar/request.h"
#include "menubar/probe.h"
#include "microphone/watcher.h"
#include "output.h"
#include "platform/appkit.h"
#include "platform/dispatch.h"
#include "platform/foundation.h"
#include "state.h"

namespace {

constexpr const char* usage =
    "usage: quorvel-helper request | read <fromMs> <toMs> | mic | menubar";

// Standard input is the parent's lifetime pipe: its end is the end of the process.
[[noreturn]] void endOfInput() {
    exitProcess(0);
}

// menubar's main thread waits for nothing but its run loop, which watches standard input beside
// the rest: the watchdog needs no thread of its own there.
void startWatchdog() {
    readStandardInputToEndOfFileInBackgroundAndNotify(endOfInput);
}

using Clock = std::chrono::steady_clock;

// The audio server may keep the start-up of mic waiting (stopped, or not answering at all): the
// watchdog runs from the start, so that the end of input still ends the process. A parent that
// closed standard input from the start still gets the first line of a server that answers within
// this time of the start.
constexpr auto startUpGrace = std::chrono::seconds(1);
std::binary_semaphore startedUp{0};

void startWatchdogBeforeStartUp() {
    detachNewThreadWithBlock([start = Clock::now()] {
        readStandardInputToEndOfFile();
        startedUp.try_acquire_until(start + startUpGrace);
        endOfInput();
    });
}

}  // namespace

int main(int argc, char** argv) {
    micOn.reset();
    watched.clear();
    store = EKEventStoreInit();
    args.assign(argv, argv + argc);

    if (args.size() < 2) fail(usage);
    const std::string_view command = args[1];
    if (command == "request") {
        requestCommand(store);
    } else if (command == "read") {
        readCommand(args, store);
    } else if (command == "mic") {
        startWatchdogBeforeStartUp();
        startMic();
        startedUp.release();
        dispatch_main();
    } else if (command == "menubar") {
        MenuBarProbe probe = watchMenuBar();
        startWatchdog();
        run(NSApplicationSharedApplication());
    } else {
        fail(usage);
    }
    // Other threads may still run: end without running destructors under them.
    exitProcess(0);
}
