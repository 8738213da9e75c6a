// Times of an item's properties as seconds since 1970 UTC: in the zone of the property's TZID (the
// file's VTIMEZONE, else the system's zone database), in UTC, or floating in the local zone.
#pragma once

#include <cstdint>

#include "platform/linux/calendar/ical_library.h"
#include "platform/linux/calendar/zones.h"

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

// Wall-clock fields as seconds, for comparing wall-clock times.
int64_t wallSeconds(const icaltimetype& wall);

// The length of a DURATION value, which libical's own conversion wraps past 2^31 seconds.
int64_t durationSeconds(icaldurationtype duration);

// libical knows zones and walks rules only up to the year 2582. The Gregorian calendar repeats
// itself every 400 years, weekdays and leap days included: a later time is read whole cycles
// earlier and moved on again by as many.
constexpr int lastIcalYear = 2582;
constexpr int cycleYears = 400;
constexpr int64_t cycleSeconds = 146097LL * 86400;

// The fewest whole cycles that bring year to lastIcalYear or before.
int cyclesPastIcalYears(int year);
