// Thunderbird's stored items as iCalendar text again, for the engine to expand.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/calendar/thunderbird/rows.h"

namespace thunderbird {

// The offset from UTC, in seconds, at an instant, of the zone a TZID names: with the text of the
// whole VTIMEZONE Thunderbird keeps for it, if any; nothing for a zone not known.
using ZoneOffset = std::function<std::optional<int64_t>(std::string_view tzid,
                                                        std::string_view vtimezone, int64_t utc)>;

// The items as VCALENDAR documents, in their order, each with the VTIMEZONEs its items use once
// (a TZID that another definition in the document has is renamed, in the VTIMEZONE and in the
// times in it: `Customized Time Zone (2)`). A
// series' start and end are written as wall times in its zone (a rule repeats on the wall clock);
// every other time, which stands for one instant, in UTC. An item whose times cannot be written (a
// year past 9999) is left out, and so is a rule, attendee or zone whose text would end its line or
// component early.
// The documents are the same however many runs of items (runs, 0: as many as pay) are written
// side by side.
std::vector<std::string> itemDocuments(const std::vector<const StoredItem*>& items,
                                       const LinkedRows& rows, const ZoneOffset& offset,
                                       size_t runs = 0);

}  // namespace thunderbird
