// The occurrences of a document's VEVENTs that a window selects: recurrences expanded (RRULE,
// RDATE, EXDATE) and RECURRENCE-ID items in place of the instances they replace.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/linux/calendar/ical/event.h"
#include "platform/linux/calendar/ical/notes.h"
#include "platform/linux/calendar/ical/window.h"

namespace ical {

// One occurrence: its event, by index, and its span in seconds since 1970.
struct Occurrence {
    uint32_t event;
    int64_t start;
    int64_t end;
};

// The events that have an occurrence in the window, and the occurrences in the document's order.
struct Occurrences {
    std::vector<Event> events;
    std::vector<Occurrence> list;
};

// Nothing when the document does not parse. What is left out is added to notes, when given.
Occurrences occurrencesIn(std::string_view text, const Window& window, Notes* notes = nullptr);

}  // namespace ical
