// The window rules of an events query: which span it asks for, and the order of its events.
#pragma once

#include <optional>
#include <vector>

#include "platform/linux/calendar/ical/window.h"
#include "platform/linux/calendar/store_objects.h"

namespace calendar {

// The window of a predicate: none when its start is not finite or its end is not after its start;
// cut to its first four years.
std::optional<ical::Window> windowOf(EKPredicate predicate);

// Handles to the occurrences of every run (the runs in their order), by start, then end, then
// identifier, equal ones in that order.
std::vector<EKEvent> sortOccurrences(const std::vector<StoreEvents>& runs);

}  // namespace calendar
