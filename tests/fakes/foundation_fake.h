// In-process fakes of the standard streams, threads, timers and process end.
#pragma once

#include <functional>
#include <list>
#include <string>

#include "platform/foundation.h"

// exitProcess throws this, so that a test sees the status of a path that ends the process.
struct ProcessExit {
    int status;
};

struct NSTimerObject {
    double interval;
    bool repeats;
    std::function<void(NSTimer)> block;
    bool valid = true;
};

namespace fake {

extern std::string standardOutput;
extern std::string standardError;
extern std::list<NSTimerObject> timers;

// Clears the streams and the timers.
void resetFoundation();

// Runs a timer's block once, as the run loop would when it is due.
void fire(NSTimer timer);

}  // namespace fake
