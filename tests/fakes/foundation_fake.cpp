/*
 * Bytes written to either stream gather in a string, and scheduled timers wait in a list until a
 * test passes one to fire. All of it is global, so what one test leaves behind lasts until
 * resetFoundation.
 */
#include "fakes/foundation_fake.h"

#include <thread>

namespace fake {

std::string standardOutput;
std::string standardError;
std::list<NSTimerObject> timers;

void resetFoundation() {
    standardOutput.clear();
    standardError.clear();
    timers.clear();
}

void fire(NSTimer timer) {
    if (timer->valid) timer->block(timer);
}

}  // namespace fake

void writeStandardOutput(std::string_view bytes) {
    fake::standardOutput += bytes;
}
void writeStandardError(std::string_view bytes) {
    fake::standardError += bytes;
}
void readStandardInputToEndOfFile() {}
void readStandardInputToEndOfFileInBackgroundAndNotify(std::function<void()>) {}
void detachNewThreadWithBlock(std::function<void()> block) {
    std::thread(std::move(block)).detach();
}
void exitProcess(int status) {
    throw ProcessExit{status};
}

NSTimer scheduledTimerWithTimeInterval(double interval, bool repeats,
                                       std::function<void(NSTimer)> block) {
    fake::timers.push_back({interval, repeats, std::move(block)});
    // A list's elements stay put as it grows, so this pointer holds until resetFoundation clears
    // the timers.
    return &fake::timers.back();
}

void invalidate(NSTimer timer) {
    timer->valid = false;
}
