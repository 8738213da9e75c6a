#include "platform/linux/calendar/reader_threads.h"

#include <fcntl.h>
#include <sched.h>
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
#include "platform/linux/calendar/ical/file.h"
#include "platform/linux/calendar/ical/occurrences.h"
#include "platform/linux/calendar/large_file.h"
#include "platform/linux/calendar/limits.h"
#include "platform/linux/calendar/store_events.h"
#include "platform/linux/diagnostics.h"
#include "platform/linux/process_settings.h"

namespace calendar {

namespace {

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

// The most threads reading takes: no more than the address space left under a parent's limit
// holds.
size_t mostReaderThreads() {
    size_t threads =
        std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), readerThreadCap);
    if (auto left = addressSpaceLeft())
        threads = std::clamp<size_t>(*left / readerThreadBytes, 1, threads);
    return threads;
}

// How many threads to read this many texts with.
size_t readerThreadsFor(size_t texts) {
    return std::min(mostReaderThreads(), texts / filesPerReaderThread + 1);
}

// Opening and closing a file lock the process's descriptor table: readers that share it spin
// on that lock (over half of a year's processor time with 15 of them). A reader other than the
// calling thread takes a copy of its own, where it opens, reads and closes its files; the copy
// holds the descriptors of the folders opened before it, not of those opened later (while a
// later source is fetched, say), whose files it opens by their whole path. Where a sandbox
// refuses the copy, the table is shared; so it is under the thread sanitizer, which takes one
// descriptor number in two tables for one.
thread_local uint64_t foldersInTable = UINT64_MAX;

void takeOwnDescriptorTable() {
#ifndef __SANITIZE_THREAD__
    if (foldersInTable != UINT64_MAX) return;
    uint64_t opened = OpenFolder::opened;  // before the copy: each of these is open in it
    if (unshare(CLONE_FILES) == 0) foldersInTable = opened;
#endif
}

bool inTable(const OpenFolder& folder) {
    return folder.order < foldersInTable;
}

// Runs work on the calling thread and on up to threads - 1 more at once, and returns when every
// run has returned; fewer when threads cannot be started.
void runOnReaderThreads(size_t threads, const std::function<void()>& work) {
    // glibc fixes the number of arenas when a thread first takes one, so the first round that
    // starts threads settles it for every later one, which may start more.
    settleForReading(mostReaderThreads());
    std::thread::id caller = std::this_thread::get_id();
    dispatch_apply(threads, dispatch_get_global_queue(0, 0), [&](size_t) {
        if (std::this_thread::get_id() != caller) takeOwnDescriptorTable();
        work();
    });
}

// Runs work(0) to work(count - 1), each thread taking a run of batch of them at a time: one
// counter that every thread takes from, and results side by side that threads write, cost a cache
// line passed between processors for each taking.
void forEach(size_t count, size_t threads, size_t batch, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next = 0;
    runOnReaderThreads(threads, [&] {
        for (size_t first; (first = next.fetch_add(batch)) < count;)
            for (size_t i = first; i < std::min(first + batch, count); ++i)
                work(i);
    });
}

// Where a text comes from, as the diagnostics name it.
std::string originOf(const SourceText& text) {
    if (text.path.empty()) return text.label;
    return text.folder ? text.folder->path + "/" + text.path : text.path;
}

// What the diagnostics say of one text, collected while it is read and written once all are.
using Notes = std::optional<ical::Notes>;

StoreEvents occurrencesOf(const SourceText& text, const ical::Window& window, Notes& notes) {
    StoreEvents events;
    ical::Notes* noting = notes ? &*notes : nullptr;
    if (text.path.empty()) {
        addStoreEvents(ical::occurrencesIn(text.text, window, noting), *text.account, events);
        return events;
    }
    bool byDescriptor = text.folder && inTable(*text.folder);
    int folder = byDescriptor ? text.folder->descriptor : AT_FDCWD;
    std::string wholePath = byDescriptor || !text.folder ? std::string() : originOf(text);
    const std::string& path = wholePath.empty() ? text.path : wholePath;
    thread_local std::string buffer;
    auto filled = ical::readListedFile(folder, path, itemFileCap + 1, buffer);
    if (!filled) {
        if (noting) noting->push_back("skipped: not a regular file, or it cannot be read");
    } else if (*filled <= itemFileCap) {
        addStoreEvents(
            ical::occurrencesIn(std::string_view(buffer).substr(0, *filled), window, noting),
            *text.account, events);
    }
    // A buffer grown for a large file is not kept for the next ones.
    if (buffer.size() > keptReadBuffer) std::string().swap(buffer);
    if (filled && *filled > itemFileCap)
        events = largeFileOccurrences(folder, path, *text.account, window, noting);
    return events;
}

void writeNotes(const std::vector<SourceText>& texts, const std::vector<Notes>& notes) {
    for (size_t i = 0; i < notes.size(); ++i)
        for (const std::string& note : *notes[i])
            diagnostics::note(originOf(texts[i]) + ": " + note);
}

}  // namespace

void onReaderThreads(size_t count, const std::function<void(size_t)>& work) {
    forEach(count, std::min(mostReaderThreads(), count), 1, work);
}

void readTexts(const std::vector<SourceText>& texts, const ical::Window& window,
               std::vector<StoreEvents>& into) {
    size_t count = texts.size(), first = into.size();
    into.resize(first + count);
    std::vector<Notes> notes(diagnostics::enabled() ? count : 0, ical::Notes{});
    Notes none;
    forEach(count, readerThreadsFor(count), filesPerReaderThread, [&](size_t i) {
        Notes& own = notes.empty() ? none : notes[i];
        try {
            into[first + i] = occurrencesOf(texts[i], window, own);
        } catch (const std::bad_alloc&) {
            into[first + i] = StoreEvents();
            if (own) own->push_back("skipped: more memory than the process can have");
        }
    });
    writeNotes(texts, notes);
}

}  // namespace calendar
