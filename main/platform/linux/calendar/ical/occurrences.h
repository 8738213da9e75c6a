// The occurrences of a document's VEVENTs that a window selects: recurrences expanded (RRULE,
// RDATE, EXDATE) and RECURRENCE-ID items in place of the instances they replace.
#pragma once

#include <string_view>
#include <vector>

#include "platform/linux/calendar/ical/window.h"
#include "platform/linux/calendar/objects.h"

// In the order of the document; nothing when it does not parse, or when libical is missing.
std::vector<EKEventObject> documentOccurrences(std::string_view text, const EKSourceObject& source,
                                               const Window& window);
