// Times of an item's properties as seconds since 1970 UTC: in the zone of the property's TZID (the
// file's VTIMEZONE, else the system's zone database), in UTC, or floating in the local zone.
#pragma once

#include <cstdint>

#include "platform/linux/calendar/ical/ical_library.h"
#include "platform/linux/calendar/ical/ical_time.h"
#include "platform/linux/calendar/ical/zones.h"

// Where a time value's wall clock is read. No zone and not utc: floating, in local time.
struct TimeFrame {
    NamedZone zone;
    bool utc = false;
};

constexpr TimeFrame utcFrame{{}, true};

// The frame of a DATE or DATE-TIME value of property, whose file's calendar is root (or null).
TimeFrame frameOf(const IcalLibrary& ical, icalproperty* property, icaltimetype value,
                  FileZones& zones, icalcomponent* root);

// A wall-clock time (or a date, at its midnight) read in frame.
int64_t utcSeconds(const IcalLibrary& ical, icaltimetype wall, const TimeFrame& frame);

// The length of a DURATION value, which libical's own conversion wraps past 2^31 seconds.
int64_t durationSeconds(icaldurationtype duration);
