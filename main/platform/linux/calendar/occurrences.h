// The occurrences of an item file's VEVENTs that a window selects: recurrences expanded (RRULE,
// RDATE, EXDATE) and RECURRENCE-ID items in place of the instances they replace.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/calendar/ical_library.h"
#include "platform/linux/calendar/objects.h"
#include "platform/linux/calendar/window.h"

// At most this many instances of one series are looked at, from its start on, and its rules
// together walk at most this many of their periods (this many minutes of a MINUTELY rule).
constexpr unsigned seriesInstanceCap = 100000;

// In the order of the file; nothing when it does not parse.
std::vector<EKEventObject> fileOccurrences(const IcalLibrary& ical, const std::string& text,
                                           const EKSourceObject& source, const Window& window);
