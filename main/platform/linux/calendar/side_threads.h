// Work that a source hands to threads of its own besides the reader threads: a database's file
// read in parts, its tables and the databases read side by side. Under a parent's limit on the
// address space none are used, so that whether one database fits does not depend on another,
// nor on the threads' stacks and malloc arenas.
#pragma once

#include <sys/resource.h>

#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace calendar {

inline bool threadsAllowed() {
    struct rlimit limit;
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

// Runs parts 0 to count - 1: part 0 on the calling thread, each other on a thread of its own
// where threads may be used (threaded, and threadsAllowed()) and one can be had, else on the
// calling thread after part 0. Returns once all have; what one threw is thrown then.
inline void sideBySide(size_t count, bool threaded, const std::function<void(size_t)>& part) {
    std::vector<std::exception_ptr> errors(count);
    auto run = [&](size_t i) {
        try {
            part(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::jthread> threads;
    std::vector<size_t> after;
    threads.reserve(count);
    after.reserve(count);
    threaded = threaded && threadsAllowed();
    for (size_t i = 1; i < count; ++i) {
        try {
            if (threaded) {
                threads.emplace_back(run, i);
                continue;
            }
        } catch (const std::exception&) {
            // No thread left under the parent's limits, or no memory for one.
        }
        after.push_back(i);
    }
    run(0);
    for (size_t i : after)
        run(i);
    for (std::jthread& thread : threads)
        thread.join();
    for (std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace calendar
