#include "platform/linux/idle.h"

#include <link.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

// The waiting code lives in a section of its own, which stays mapped: the wait touches no other
// page of the helper's image. It calls the C library through its global offset table (this file
// is built without a procedure linkage table), which is data, not dropped.
extern "C" const char __start_quorvel_idle[];
extern "C" const char __stop_quorvel_idle[];

namespace {

struct Span {
    std::uintptr_t begin, end;
};

std::uintptr_t pageSize() {
    static const auto size = std::uintptr_t(sysconf(_SC_PAGESIZE));
    return size;
}

bool holds(const dl_phdr_info& object, std::uintptr_t address) {
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object.dlpi_phdr[i];
        const std::uintptr_t begin = object.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && begin <= address && address < begin + segment.p_memsz)
            return true;
    }
    return false;
}

// An object whose code the loader relocated in place: those pages exist nowhere else either.
bool relocatesText(const dl_phdr_info& object) {
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        if (object.dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
        auto* entry =
            reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + object.dlpi_phdr[i].p_vaddr);
        for (; entry->d_tag != DT_NULL; ++entry)
            if (entry->d_tag == DT_TEXTREL ||
                (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)))
                return true;
    }
    return false;
}

// The read-only segments of the helper's image and of the libraries it loaded, but not those of
// the C library, in which the wait itself runs, nor the kernel's own, nor the waiting code. Never
// a writable segment: its relocated pages exist nowhere else.
int collectReadOnly(dl_phdr_info* info, size_t, void* data) {
    auto& spans = *static_cast<std::vector<Span>*>(data);
    if (holds(*info, std::uintptr_t(&pthread_cond_wait)) ||
        std::string_view(info->dlpi_name).starts_with("linux-vdso") || relocatesText(*info))
        return 0;
    const std::uintptr_t page = pageSize();
    const auto keepBegin = std::uintptr_t(__start_quorvel_idle) & ~(page - 1);
    const auto keepEnd = (std::uintptr_t(__stop_quorvel_idle) + page - 1) & ~(page - 1);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W)) continue;
        const std::uintptr_t begin = (info->dlpi_addr + segment.p_vaddr) & ~(page - 1);
        const std::uintptr_t end = info->dlpi_addr + segment.p_vaddr + segment.p_memsz;
        if (keepEnd <= begin || end <= keepBegin) {
            spans.push_back({begin, end});
            continue;
        }
        if (begin < keepBegin) spans.push_back({begin, keepBegin});
        if (keepEnd < end) spans.push_back({keepEnd, end});
    }
    return 0;
}

// Taken when the loop first waits, once the backends have loaded their libraries.
const std::vector<Span>& readOnlySegments() {
    static const auto* spans = [] {
        auto* found = new std::vector<Span>;
        dl_iterate_phdr(collectReadOnly, found);
        return found;
    }();
    return *spans;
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

// In the kept section, like everything that runs between handing back and waiting.
#define QUORVEL_IDLE __attribute__((section("quorvel_idle"), noinline))

QUORVEL_IDLE void handBack(const Span* spans, size_t count, std::uintptr_t page,
                           std::uintptr_t bottom) {
    for (size_t i = 0; i < count; ++i)
        madvise(reinterpret_cast<void*>(spans[i].begin), spans[i].end - spans[i].begin,
                MADV_DONTNEED);
    // The stack below this frame is not in use; a page is left for the wait's own calls.
    const std::uintptr_t below = (std::uintptr_t(__builtin_frame_address(0)) & ~(page - 1)) - page;
    if (bottom && below > bottom)
        madvise(reinterpret_cast<void*>(bottom), below - bottom, MADV_DONTNEED);
}

QUORVEL_IDLE void handBackAndWait(const Span* spans, size_t count, std::uintptr_t page,
                                  std::uintptr_t bottom, pthread_cond_t* condition,
                                  pthread_mutex_t* mutex) {
    handBack(spans, count, page, bottom);
    pthread_cond_wait(condition, mutex);
}

QUORVEL_IDLE int handBackAndPoll(const Span* spans, size_t count, std::uintptr_t page,
                                 std::uintptr_t bottom, int fd, short events, int milliseconds) {
    handBack(spans, count, page, bottom);
    pollfd descriptor{fd, events, 0};
    return poll(&descriptor, 1, milliseconds) < 0 ? -errno : 0;
}

std::uintptr_t thisThreadsStackBottom() {
    thread_local const std::uintptr_t bottom = stackBottom();
    return bottom;
}

}  // namespace

void handBackUnusedStack() {
    handBack(nullptr, 0, pageSize(), thisThreadsStackBottom());
}

void waitWhileIdle(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    const auto& spans = readOnlySegments();
    handBackAndWait(spans.data(), spans.size(), pageSize(), thisThreadsStackBottom(), condition,
                    mutex);
}

int pollWhileIdle(int fd, short events, int milliseconds) {
    const auto& spans = readOnlySegments();
    return handBackAndPoll(spans.data(), spans.size(), pageSize(), thisThreadsStackBottom(), fd,
                           events, milliseconds);
}
