// The threads that read the item files: as many as the machine and the process's limits afford.
#pragma once

#include <cstddef>
#include <functional>

// Runs work on the calling thread and on up to threads - 1 more at once, and returns when every
// run has returned; fewer when threads cannot be started.
void runOnReaderThreads(size_t threads, const std::function<void()>& work);

// How many threads to read this many files with: one for each 4 files, at most one for each
// processor and 16, and no more than the address space left under a parent's limit holds.
size_t readerThreadsFor(size_t files);
