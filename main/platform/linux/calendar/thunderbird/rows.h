// Thunderbird's stored events as its storage calendar keeps them: one row of cal_events for a
// single item or a series, one more for each instance that replaces one of a series, and the
// rows of the other tables that belong to each.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace thunderbird {

// The bits of cal_events.flags that are read.
constexpr int64_t allDayFlag = 8;
constexpr int64_t recurrenceFlag = 16;
constexpr int64_t recurrenceIdAllDayFlag = 512;

// Copies of the rows' bytes, kept in blocks that never move: the views of them stay valid for
// as long as the bytes are kept.
class RowBytes {
  public:
    std::string_view copy(std::string_view bytes);
    // The parts one after another, as one copy.
    std::string_view join(std::initializer_list<std::string_view> parts);

  private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    size_t left_ = 0;
};

// A time column (microseconds since 1970 UTC) with its _tz column: an Olson name, "UTC",
// "floating" (or empty: none given), or a whole VTIMEZONE.
struct StoredTime {
    int64_t micros;
    std::string_view zone;
};

// The rows of another table that belong to one event row, in the order of the table, linked
// through their next (indexes in that table's rows).
constexpr uint32_t noRow = UINT32_MAX;
struct RowChain {
    uint32_t first = noRow, last = noRow;
};

struct Property {
    std::string_view name, value;
    std::vector<std::pair<std::string_view, std::string_view>> parameters;
    uint32_t next = noRow;
};

// An ATTENDEE, or an RRULE, RDATE, EXDATE or EXRULE, as one content line, unfolded, with the
// line feeds it holds all the same.
struct Line {
    std::string_view text;
    uint32_t next = noRow;
    uint32_t lines = 0;
};

struct EventRow {
    std::string_view id;
    std::optional<std::string_view> title, status;
    int64_t flags = 0;
    std::optional<StoredTime> start, end, recurrenceId;
    RowChain properties;  // LOCATION, DESCRIPTION, URL
    RowChain attendees;
};

struct StoredItem {
    EventRow master;
    RowChain rules;
    std::vector<EventRow> exceptions;
};

// The rows the chains of the items link, and the bytes of every row.
struct LinkedRows {
    std::vector<Property> properties;
    std::vector<Line> attendees, rules;
    std::vector<RowBytes> bytes;

    template <typename Each>
    void eachProperty(const EventRow& row, Each each) const {
        for (uint32_t at = row.properties.first; at != noRow; at = properties[at].next)
            each(properties[at]);
    }
    template <typename Each>
    void eachAttendee(const EventRow& row, Each each) const {
        for (uint32_t at = row.attendees.first; at != noRow; at = attendees[at].next)
            each(attendees[at]);
    }
    template <typename Each>
    void eachRule(const StoredItem& item, Each each) const {
        for (uint32_t at = item.rules.first; at != noRow; at = rules[at].next)
            each(rules[at]);
    }
};

// What a database gives: each calendar's items (by registry id), in the order of their rows.
struct StoredItems {
    std::map<std::string, std::vector<const StoredItem*>, std::less<>> calendars;
    // Where the items are: blocks that never move.
    std::vector<std::unique_ptr<StoredItem[]>> items;
    LinkedRows rows;
};

}  // namespace thunderbird
