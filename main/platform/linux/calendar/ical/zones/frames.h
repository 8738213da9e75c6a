// Where the wall clock of a time value is read, and the one way the engine reads it: every time of
// an item (its instances, EXDATEs, RECURRENCE-IDs, ends) goes through these pure functions, so
// that the same wall-clock time in the same frame is always the same instant.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux/calendar/ical/document.h"
#include "platform/linux/calendar/ical/zones/zone.h"

namespace ical {

enum class FrameKind { utc, zoned, floating };

struct Frame {
    FrameKind kind;
    const Zone* zone;  // of a zoned frame; localZone() for a floating one; null for UTC
};

// The UTC instant of a wall-clock time in a frame (RFC 5545 3.3.5: in a gap the offset before
// it; in a repeated hour its first occurrence).
int64_t utcOf(int64_t wall, const Frame& frame);

// The wall-clock time of an instant in a frame.
int64_t wallOf(int64_t utc, const Frame& frame);

// The end of a duration from a start: weeks and days on the wall clock of the start's frame, then
// the exact part.
int64_t endAfter(int64_t startWall, const Frame& frame, const Duration& duration);

// The frames of one calendar's TZIDs, each resolved once: a zone the system database knows is
// read with the database, whatever the calendar's VTIMEZONE says, unless the database's offset
// has not changed since 1970 (EST, Etc/GMT+5) and that VTIMEZONE has daylight observances; the
// calendar's VTIMEZONE of that TZID counts for other names; then a name that a known publisher
// prefixed (`/mozilla.org/20050126_1/America/New_York`) through the database; a name found
// nowhere reads as floating. Of a document's
// VTIMEZONEs, only the first fileZoneCap that its items use are compiled (`used` counts them,
// whether they make a zone or not).
class CalendarZones {
  public:
    CalendarZones(const Calendar& calendar, unsigned& used) : calendar_(&calendar), used_(&used) {}

    // A date is read at its midnight, floating; a UTC time in UTC.
    Frame frameOf(const TimeValue& value);

  private:
    Frame named(std::string_view tzid);
    const ZoneText* definitionOf(std::string_view tzid);
    // The zone of a definition, counted in `used`.
    const Zone* compiled(const ZoneText* definition);

    const Calendar* calendar_;
    unsigned* used_;
    // The frame of each TZID of the calendar's list, by its number, once resolved: the first few
    // here, the rest in `more_`.
    static constexpr size_t few = 4;
    Frame few_[few] = {};
    bool fewKnown_[few] = {};
    std::vector<std::optional<Frame>> more_;
    // The first definition of each TZID, indexed once the calendar has many.
    std::unordered_map<std::string_view, const ZoneText*> definitions_;
    std::vector<std::shared_ptr<const Zone>> compiled_;
};

// The observances a zone can be made of: those of a VTIMEZONE's parts with a start and both
// offsets.
std::vector<Observance> observancesOf(const ZoneText& zone);

// Before the zones of a document are looked up on this thread: the zones of definitions it met
// in documents before are kept for it, up to a few.
void startZoneLookups();

}  // namespace ical
