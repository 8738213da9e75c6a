// The caps of the store itself, each beside the README sentence it implements; the engine's are
// in ical/limits.h, each source's in its own folder. Caps count work, never time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace calendar {

// "a window longer than four years is cut to its first four".
constexpr double longestWindowDays = 1461;

// "an `.ics` file of up to 8 MiB is read whole; a larger one, up to 256 MiB, a batch of items at a
// time": an export of ten years of one meeting a working day reaches 8 MiB, and 256 MiB is some
// 150,000 meetings with their attendees, beyond any calendar a person keeps. The first reading of
// a large file notes where each item is, so its memory follows the item count.
constexpr size_t itemFileCap = 8 << 20;
constexpr uint64_t largeFileCap = uint64_t(256) << 20;
// "of a large file the first 200,000 items are read, a UID's items together up to 64 MiB, in
// batches of about 4 MiB": what the items of one window hold stays within a few hundred MiB.
constexpr size_t largeFileItemCap = 200'000;
constexpr uint64_t largeFileGroupCap = 64 << 20;
constexpr uint64_t largeFileBatchBytes = 4 << 20;
// Well below the engine's cap of lines on one document, so that no batch is cut short.
constexpr size_t largeFileBatchLines = 20000;

// What one more reading thread may take of the address space: its stack, the 64 MiB that glibc
// reserves for its own malloc arena, and what reading one file may cost.
constexpr size_t readerThreadBytes = (8 + 64 + 64) << 20;

// A reader thread keeps the buffer it reads files into for its next file up to this size.
constexpr size_t keptReadBuffer = 1 << 20;

// Threads read a store of many files: one for each 4, at most one for each processor and 16.
constexpr size_t filesPerReaderThread = 4;
constexpr size_t readerThreadCap = 16;

}  // namespace calendar
