/*
 * Runs one source's fetch, on its own thread or within take(). Both ways go through run(), which
 * sets texts_; joining the thread before reading it is what makes that free of a lock.
 */
#include "platform/linux/calendar/fetching.h"

#include <chrono>
#include <new>
#include <string>
#include <system_error>

#include "platform/linux/diagnostics.h"

namespace calendar {

Fetch::Fetch(Source& source, const std::vector<EKCalendar>& calendars, const ical::Window& window,
             bool overThread)
    : source_(source), calendars_(calendars), window_(window) {
    if (!overThread) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread left under the parent's limits: take() fetches.
    }
}

Fetch::~Fetch() {
    // Destroying a joinable thread would end the process, and run() still uses this object's
    // members.
    if (thread_.joinable()) thread_.join();
}

std::vector<SourceText> Fetch::take() {
    if (thread_.joinable()) thread_.join();
    if (!texts_) run();
    // The result is moved out, so take() is meant to be called once.
    return std::move(*texts_);
}

void Fetch::run() {
    auto start = std::chrono::steady_clock::now();
    try {
        texts_ = source_.texts(calendars_, window_);
    } catch (const std::bad_alloc&) {
        texts_.emplace();  // a source that needs more memory than there is gives nothing
    }
    diagnostics::note(std::string(source_.name()) + ": " + std::to_string(texts_->size()) +
                      " texts to read, fetched in " + diagnostics::millisecondsSince(start));
}

}  // namespace calendar
