// Source texts read on reader threads: as many as the machine and the process's limits afford.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/linux/calendar/ical/window.h"
#include "platform/linux/calendar/source_text.h"
#include "platform/linux/calendar/store_objects.h"

namespace calendar {

// Adds to into the occurrences of every text that the window selects, one StoreEvents for each
// text in their order, each text's in its own order. A text whose file cannot be read, is over
// the cap, or needs memory that cannot be had gives nothing; the rest are still read.
void readTexts(const std::vector<SourceText>& texts, const ical::Window& window,
               std::vector<StoreEvents>& into);

// Runs work(0) to work(count - 1) on the reader threads, one for each piece of work at most, and
// returns when all have run: for the work around reading (listing, sorting), whose threads are
// then the readers' own, with their own memory arenas.
void onReaderThreads(size_t count, const std::function<void(size_t)>& work);

}  // namespace calendar
