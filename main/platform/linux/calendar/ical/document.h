// An iCalendar document as the store reads it: per calendar, its VEVENTs and VTIMEZONEs, with the
// properties the store uses. Everything else in the text is skipped.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/calendar/ical/notes.h"
#include "platform/linux/calendar/ical/text/values.h"

namespace ical {

// Texts are views into the document's text, or, where a value had to be changed to be read (its
// TEXT escapes, a folded line), into the Document's own copy of it.

struct Attendee {
    std::string_view address;
    std::string_view partstat;  // as written; empty when absent
};

struct Vevent {
    // Texts as written (TEXT escapes read), not yet checked as UTF-8; an empty one is present.
    std::optional<std::string_view> uid, summary, location, description, url, status;
    std::optional<TimeValue> start, end, recurrenceId;
    bool thisAndFuture = false;  // RECURRENCE-ID;RANGE=THISANDFUTURE
    std::optional<Duration> duration;
    std::span<const std::string_view> rules;  // RRULE values
    std::span<const DateOrPeriod> dates;
    std::span<const TimeValue> exdates;
    std::span<const Attendee> attendees;
};

// A STANDARD or DAYLIGHT part of a VTIMEZONE, as written.
struct ObservanceText {
    bool daylight = false;
    std::optional<TimeValue> start;
    std::optional<int32_t> offsetFrom, offsetTo;
    std::span<const std::string_view> rules;
    std::span<const TimeValue> dates;
};

struct ZoneText {
    std::string_view tzid;  // TEXT escapes read
    std::span<const ObservanceText> observances;
};

struct Calendar {
    std::span<const Vevent> events;  // without those that have neither DTSTART nor RECURRENCE-ID
    std::span<const ZoneText> zones;
    std::span<const std::string_view> tzids;  // the TZID parameters its items name, tzid - 1
};

// Where the texts of a document live that are not in its text: each piece stays where it is
// written, however many follow, and when the arena is moved.
class TextArena {
  public:
    // Room for up to `size` bytes; commit() then keeps the first `used` of them.
    char* reserve(size_t size);
    std::string_view commit(size_t used);
    std::string_view copy(std::string_view text);
    // Forgets every piece, keeping a small first block for the next document.
    void clear();

  private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* at_ = nullptr;
    size_t left_ = 0, firstSize_ = 0;
};

// The document's calendars in their order, and what their views and spans point into. Moving it
// keeps them valid; it is not copied.
struct Document {
    std::vector<Calendar> calendars;

    std::vector<Vevent> events;
    std::vector<ZoneText> zones;
    std::vector<ObservanceText> observances;
    std::vector<std::string_view> tzids, rules, zoneRules;
    std::vector<DateOrPeriod> dates;
    std::vector<TimeValue> exdates, zoneDates;
    std::vector<Attendee> attendees;
    TextArena texts;
    std::vector<char> ownText;  // the text, when the Document holds a copy of its own

    // Forgets what it holds, keeping the lists' memory for the next document.
    void clear();
};

// The document's calendars in their order; a VEVENT outside any calendar is one of its own. A
// component counts once its END is read (an END closes the innermost open component, whatever
// it names). A NUL byte reads as U+FFFD. The caps of limits.h: an item of too many content lines
// is left out; the document is read up to its cap of lines read (each value of a list counting
// as one), and the item that cuts short is left out.
// What it leaves out is added to notes, when given. The Document holds a copy of the text.
Document parseDocument(std::string_view text, Notes* notes = nullptr);
// The same into a Document whose memory is used again (what it held is forgotten), with views
// into the text itself (unless it has a NUL byte): they hold while both the text and the
// Document do.
void parseDocument(std::string_view text, Document& into, Notes* notes = nullptr);

}  // namespace ical
