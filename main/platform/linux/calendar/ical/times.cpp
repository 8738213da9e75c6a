/*
 * Turns calendar times into UTC seconds and durations into signed seconds. frameOf first settles
 * how a property's value is to be read: as UTC, in a named zone or floating. utcSeconds then
 * applies that frame, and falls back on the system's local zone through mktime when there is no
 * zone to use.
 */
#include "platform/linux/calendar/ical/times.h"

#include <time.h>

namespace {

struct tm brokenDown(icaltimetype wall) {
    struct tm fields = {};
    fields.tm_year = wall.year - 1900;
    fields.tm_mon = wall.month - 1;
    fields.tm_mday = wall.day;
    if (!wall.is_date) {
        fields.tm_hour = wall.hour;
        fields.tm_min = wall.minute;
        fields.tm_sec = wall.second;
    }
    // A negative value makes mktime work out itself whether daylight saving time applies.
    fields.tm_isdst = -1;
    return fields;
}

}  // namespace

TimeFrame frameOf(const IcalLibrary& ical, icalproperty* property, icaltimetype value,
                  FileZones& zones, icalcomponent* root) {
    if (value.is_date) return {};
    if (ical.isUtc(value)) return utcFrame;
    icalparameter* parameter = ical.firstParameter(property, ICAL_TZID_PARAMETER);
    const char* name = parameter ? ical.tzid(parameter) : nullptr;
    if (!name) return {};
    // An unknown zone reads like a floating time, the likeliest intent.
    return {zones.named(root, name), false};
}

int64_t utcSeconds(const IcalLibrary& ical, icaltimetype wall, const TimeFrame& frame) {
    if (frame.utc) return wallSeconds(wall);
    if (icaltimezone* zone = zoneAt(frame.zone, wall)) {
        int cycles = cyclesPastIcalYears(wall.year);
        // The year is moved back by whole cycles for libical's conversion, and their length is
        // added to the result.
        wall.year -= cycles * cycleYears;
        wall.zone = nullptr;
        return ical.asTimetWithZone(wall, zone) + cycles * cycleSeconds;
    }
    struct tm fields = brokenDown(wall);
    return mktime(&fields);
}

int64_t durationSeconds(icaldurationtype duration) {
    // Days count as 24 hours: one week and two days make 9 days, 777600 seconds.
    int64_t days = int64_t(duration.weeks) * 7 + duration.days;
    int64_t seconds =
        ((days * 24 + duration.hours) * 60 + duration.minutes) * 60 + duration.seconds;
    return duration.is_neg ? -seconds : seconds;
}
