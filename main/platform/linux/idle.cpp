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

void waitWhileIdle(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    handBackStackBelowHere();
    pthread_cond_wait(condition, mutex);
}

int pollWhileIdle(pollfd* descriptors, nfds_t count, int milliseconds) {
    handBackStackBelowHere();
    return poll(descriptors, count, milliseconds) < 0 ? -errno : 0;
}
