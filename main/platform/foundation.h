// Standard streams, threads, timers and the process end, shaped after Foundation.
#pragma once

#include <functional>
#include <string_view>

// Writes every byte to descriptor 1 or 2 at once, with no buffering in between.
void writeStandardOutput(std::string_view bytes);
void writeStandardError(std::string_view bytes);

// Blocks until standard input reaches end of file; what it reads is dropped.
void readStandardInputToEndOfFile();

// Reads standard input on the main run loop, dropping what it reads, while the loop serves the
// rest; at end of file the block runs there (also while the main thread waits for room for a
// write to standard output or error, which the parent has not read yet).
void readStandardInputToEndOfFileInBackgroundAndNotify(std::function<void()> block);

// Runs the block on a new thread of its own; never joined.
void detachNewThreadWithBlock(std::function<void()> block);

// Ends the process from any thread with the given status; standard output is flushed first.
[[noreturn]] void exitProcess(int status);

struct NSTimerObject;
using NSTimer = NSTimerObject*;

// Scheduled on the main run loop: the block first runs one interval after this call, then (with
// repeats) once per interval while the loop runs, until the timer is invalidated.
NSTimer scheduledTimerWithTimeInterval(double interval, bool repeats,
                                       std::function<void(NSTimer timer)> block);
void invalidate(NSTimer timer);
