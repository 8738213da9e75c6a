#include "platform/linux/idle.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

std::uintptr_t pageSize() {
    static const auto size = std::uintptr_t(sysconf(_SC_PAGESIZE));
    return size;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The lowest address the main thread's stack may reach, as pthread_getattr_np finds it (the
// mapping that holds this frame, down to the end of the mapping below it or as far as the stack
// limit allows), but read without stdio, whose buffers would stay on the heap for good.
std::uintptr_t mainStackBottom() {
    const auto here = std::uintptr_t(__builtin_frame_address(0));
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // Each line starts with the mapping's range, "start-end " in hexadecimal.
    enum { start, end, rest } field = start;
    std::uintptr_t first = 0, last = 0, previousEnd = 0, top = 0;
    char buffer[512];
    for (ssize_t count; !top && (count = read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < count && !top; ++i) {
            const char c = buffer[i];
            const int digit = hexDigit(c);
            if (field == start && digit >= 0) {
                first = first * 16 + std::uintptr_t(digit);
            } else if (field == start && c == '-') {
                field = end;
            } else if (field == end && digit >= 0) {
                last = last * 16 + std::uintptr_t(digit);
            } else if (field != rest) {
                if (field == end && first <= here && here < last)
                    top = last;
                else if (field == end)
                    previousEnd = last;
                field = rest;
            }
            if (c == '\n') {
                field = start;
                first = last = 0;
            }
        }
    }
    close(fd);
    if (!top) return 0;
    std::uintptr_t size = top - previousEnd;
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        size = std::min<std::uintptr_t>(size, limit.rlim_cur);
    return top - (size & ~(pageSize() - 1));
}

// The lowest address of the calling thread's stack.
std::uintptr_t stackBottom() {
    if (gettid() == getpid()) return mainStackBottom();
    pthread_attr_t attributes;
    void* lowest = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstack(&attributes, &lowest, &size);
        pthread_attr_destroy(&attributes);
    }
    return std::uintptr_t(lowest);
}

std::uintptr_t thisThreadsStackBottom() {
    thread_local const std::uintptr_t bottom = stackBottom();
    return bottom;
}

// Room below this frame for the call to madvise itself (and a sanitizer's hook on it).
constexpr std::uintptr_t madviseRoom = 1024;

// The stack below this frame is not in use: it goes back to the system but for the room that
// madvise needs. The wait that follows touches again only the little it uses.
__attribute__((noinline)) void handBackStackBelowHere() {
    const std::uintptr_t page = pageSize();
    const std::uintptr_t bottom = thisThreadsStackBottom();
    const std::uintptr_t here = std::uintptr_t(__builtin_frame_address(0));
    const std::uintptr_t below = (here - madviseRoom) & ~(page - 1);
    if (bottom && below > bottom)
        madvise(reinterpret_cast<void*>(bottom), below - bottom, MADV_DONTNEED);
}

}  // namespace

void handBackUnusedStack() {
    handBackStackBelowHere();
}

int pollWhileIdle(pollfd* descriptors, nfds_t count, int milliseconds) {
    handBackStackBelowHere();
    return poll(descriptors, count, milliseconds) < 0 ? -errno : 0;
}
