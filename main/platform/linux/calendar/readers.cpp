#include "platform/linux/calendar/readers.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

#include "platform/dispatch.h"

namespace {

// What one more reading thread may take of the address space: its stack, the 64 MiB that glibc
// reserves for its own malloc arena, and what reading one file may cost.
constexpr size_t perThread = (8 + 64 + 64) << 20;

// The address space the process may still take, or none when it is not limited.
std::optional<size_t> addressSpaceLeft() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    size_t pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    size_t used = pages * size_t(sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

size_t readerThreadsFor(size_t files) {
    constexpr size_t filesPerThread = 4;
    size_t threads = std::min<size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), files / filesPerThread + 1, 16});
    if (auto left = addressSpaceLeft()) threads = std::clamp<size_t>(*left / perThread, 1, threads);
    return threads;
}

void runOnReaderThreads(size_t threads, const std::function<void()>& work) {
    // One malloc arena for each thread at most: glibc would otherwise reserve address space for
    // up to eight per processor.
    mallopt(M_ARENA_MAX, int(threads));
    dispatch_apply(threads, dispatch_get_global_queue(0, 0), [&](size_t) { work(); });
}
