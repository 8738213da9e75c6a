#include "platform/linux/idle.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

std::uintptr_t pageSize() {
    static const auto size = std::uintptr_t(sysconf(_SC_PAGESIZE));
    return size;
}

// The lowest address of the calling thread's stack.
std::uintptr_t stackBottom() {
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

// The stack below the caller's frame is not in use; a page is left for the wait's own calls.
__attribute__((noinline)) void handBackStackBelow(std::uintptr_t frame) {
    const std::uintptr_t page = pageSize();
    const std::uintptr_t bottom = thisThreadsStackBottom();
    const std::uintptr_t below = (frame & ~(page - 1)) - page;
    if (bottom && below > bottom)
        madvise(reinterpret_cast<void*>(bottom), below - bottom, MADV_DONTNEED);
}

}  // namespace

void handBackUnusedStack() {
    handBackStackBelow(std::uintptr_t(__builtin_frame_address(0)));
}

void waitWhileIdle(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    handBackStackBelow(std::uintptr_t(__builtin_frame_address(0)));
    pthread_cond_wait(condition, mutex);
}

int pollWhileIdle(pollfd* descriptors, nfds_t count, int milliseconds) {
    handBackStackBelow(std::uintptr_t(__builtin_frame_address(0)));
    return poll(descriptors, count, milliseconds) < 0 ? -errno : 0;
}
