// Time zones: each is an immutable table of the instants its offset changes, compiled once and
// read by every thread without a lock, in 64-bit seconds for any year. Times are seconds since
// 1970-01-01T00:00Z; wall-clock times are wall seconds (civil.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ical {

class Zone;

// The UTC instant of a wall-clock time, as RFC 5545 3.3.5 reads it: a time that a change skips
// (in a gap) uses the offset before the gap; a time that occurs twice is its first occurrence.
int64_t utcFromWall(const Zone& zone, int64_t wallSeconds);

// The zone's offset from UTC, in seconds, at an instant.
int32_t offsetAtUtc(const Zone& zone, int64_t utcSeconds);

// Whether the zone's offset changes after an instant.
bool offsetChangesAfter(const Zone& zone, int64_t utcSeconds);

// The system database's zone that a TZID names, or null: white space around it aside, as it
// stands, without the leading `/` of a globally unique name, under its legacy or backward name
// even where the database no longer carries that name, or mapped from a Windows zone name. Kept
// for the life of the process; safe from any thread.
const Zone* databaseZone(std::string_view tzid);

// The zone that `TZ` names, for floating times, read once: unset, /etc/localtime; `:path` or a
// name, through the database; a POSIX rule string as the C library reads it; else UTC.
const Zone& localZone();

// The zone of a `TZ` value (null: unset), as localZone reads it.
std::shared_ptr<const Zone> zoneFromTz(const char* tz);

// One STANDARD or DAYLIGHT part of a VTIMEZONE, as written. Its onsets (DTSTART, every RRULE
// instance, every RDATE) are wall-clock times in the local time before the onset (TZOFFSETFROM);
// from each onset the zone's offset is TZOFFSETTO until the next onset of any part.
struct Observance {
    int64_t startWall;               // DTSTART (a date at its midnight)
    int32_t offsetFrom;              // TZOFFSETFROM, in seconds
    int32_t offsetTo;                // TZOFFSETTO, in seconds
    std::vector<std::string> rules;  // each RRULE's value text
    std::vector<int64_t> dates;      // each RDATE (a period at its start), in wall seconds
};

// The zone a VTIMEZONE's observances define; null when it defines none this reader takes on (no
// observance, or past the caps of limits.h). Definitions with the same observances share one zone.
std::shared_ptr<const Zone> compileVtimezone(const std::vector<Observance>& observances);

}  // namespace ical
