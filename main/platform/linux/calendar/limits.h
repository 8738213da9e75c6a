// The caps of the store itself, each beside the README sentence it implements; the engine's are
// in ical/limits.h, each source's in its own folder. Caps count work, never time.
#pragma once

#include <cstddef>

namespace calendar {

// "a window longer than four years is cut to its first four".
constexpr double longestWindowDays = 1461;

// "an `.ics` file larger than 8 MiB is skipped": a file is held whole while it is read.
constexpr size_t itemFileCap = 8 << 20;

// What one more reading thread may take of the address space: its stack, the 64 MiB that glibc
// reserves for its own malloc arena, and what reading one file may cost.
constexpr size_t readerThreadBytes = (8 + 64 + 64) << 20;

// Threads read a store of many files: one for each 4, at most one for each processor and 16.
constexpr size_t filesPerReaderThread = 4;
constexpr size_t readerThreadCap = 16;

}  // namespace calendar
