#include "platform/linux/calendar/reading.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <thread>

#include "platform/dispatch.h"
#include "platform/linux/calendar/files.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/occurrences.h"
#include "platform/linux/process_settings.h"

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

// How many threads to read this many documents with: one for each 4, at most one for each
// processor and 16, and no more than the address space left under a parent's limit holds.
size_t readerThreadsFor(size_t files) {
    constexpr size_t filesPerThread = 4;
    size_t threads = std::min<size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), files / filesPerThread + 1, 16});
    if (auto left = addressSpaceLeft()) threads = std::clamp<size_t>(*left / perThread, 1, threads);
    return threads;
}

// Runs work on the calling thread and on up to threads - 1 more at once, and returns when every
// run has returned; fewer when threads cannot be started.
void runOnReaderThreads(size_t threads, const std::function<void()>& work) {
    settleForReading(threads);
    dispatch_apply(threads, dispatch_get_global_queue(0, 0), [&](size_t) { work(); });
}

std::vector<EKEventObject> occurrencesOf(const Document& document, const Window& window) {
    if (document.path.empty()) return documentOccurrences(document.text, *document.source, window);
    int folder = document.folder ? document.folder->descriptor : AT_FDCWD;
    auto text = readFileStart(folder, document.path, itemFileCap + 1);
    if (!text || text->size() > itemFileCap) return {};
    return documentOccurrences(*text, *document.source, window);
}

}  // namespace

std::vector<EKEventObject> readDocuments(const std::vector<Document>& documents,
                                         const Window& window) {
    size_t count = documents.size();
    std::vector<std::vector<EKEventObject>> perDocument(count);
    std::atomic<size_t> next = 0;
    runOnReaderThreads(readerThreadsFor(count), [&] {
        for (size_t i; (i = next++) < count;) {
            try {
                perDocument[i] = occurrencesOf(documents[i], window);
            } catch (const std::bad_alloc&) {
                std::vector<EKEventObject>().swap(perDocument[i]);
            }
        }
    });
    size_t total = 0;
    for (const auto& one : perDocument)
        total += one.size();
    std::vector<EKEventObject> occurrences;
    occurrences.reserve(total);
    for (auto& one : perDocument) {
        std::move(one.begin(), one.end(), std::back_inserter(occurrences));
        std::vector<EKEventObject>().swap(one);
    }
    return occurrences;
}
