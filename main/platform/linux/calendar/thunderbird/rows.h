// Thunderbird's stored events as its storage calendar keeps them: one row of cal_events for a
// single item or a series, one more for each instance that replaces one of a series, and the
// rows of the other tables that belong to each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace thunderbird {

// The bits of cal_events.flags that are read.
constexpr int64_t allDayFlag = 8;
constexpr int64_t recurrenceFlag = 16;
constexpr int64_t recurrenceIdAllDayFlag = 512;

// A time column (microseconds since 1970 UTC) with its _tz column: an Olson name, "UTC",
// "floating" (or empty: none given), or a whole VTIMEZONE.
struct StoredTime {
    int64_t micros;
    std::string zone;
};

struct Property {
    std::string name, value;
    std::vector<std::pair<std::string, std::string>> parameters;
};

struct EventRow {
    std::string id;
    std::optional<std::string> title, status;
    int64_t flags = 0;
    std::optional<StoredTime> start, end, recurrenceId;
    std::vector<Property> properties;    // LOCATION, DESCRIPTION, URL
    std::vector<std::string> attendees;  // ATTENDEE content lines, unfolded
};

struct StoredItem {
    EventRow master;
    std::vector<std::string> rules;  // RRULE, RDATE, EXDATE and EXRULE content lines
    std::vector<EventRow> exceptions;
};

}  // namespace thunderbird
