// An iCalendar document as the store reads it: per calendar, its VEVENTs and VTIMEZONEs, with the
// properties the store uses. Everything else in the text is skipped.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/calendar/ical/notes.h"
#include "platform/linux/calendar/ical/text/values.h"

namespace ical {

struct Attendee {
    std::string address;
    std::string partstat;  // as written; empty when absent
};

struct Vevent {
    // Texts as written (TEXT escapes read), not yet checked as UTF-8; an empty one is present.
    std::optional<std::string> uid, summary, location, description, url, status;
    std::optional<TimeValue> start, end, recurrenceId;
    bool thisAndFuture = false;  // RECURRENCE-ID;RANGE=THISANDFUTURE
    std::optional<Duration> duration;
    std::vector<std::string> rules;  // RRULE values
    std::vector<DateOrPeriod> dates;
    std::vector<TimeValue> exdates;
    std::vector<Attendee> attendees;
};

// A STANDARD or DAYLIGHT part of a VTIMEZONE, as written.
struct ObservanceText {
    bool daylight = false;
    std::optional<TimeValue> start;
    std::optional<int32_t> offsetFrom, offsetTo;
    std::vector<std::string> rules;
    std::vector<TimeValue> dates;
};

struct ZoneText {
    std::string tzid;  // TEXT escapes read
    std::vector<ObservanceText> observances;
};

struct Calendar {
    std::deque<Vevent> events;  // without those that have neither DTSTART nor RECURRENCE-ID
    std::vector<ZoneText> zones;
    std::vector<std::string> tzids;  // the TZID parameters its items name, TimeValue::tzid - 1
};

// The document's calendars in their order; a VEVENT outside any calendar is one of its own. A
// component counts once its END is read (an END closes the innermost open component, whatever
// it names). A NUL byte reads as U+FFFD. The caps of limits.h: an item of too many content lines
// is left out; the document is read up to its cap of lines read (each value of a list counting
// as one), and the item that cuts short is left out.
// What it leaves out is added to notes, when given.
std::vector<Calendar> parseDocument(std::string_view text, Notes* notes = nullptr);

}  // namespace ical
