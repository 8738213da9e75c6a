/*
 * Turns iCalendar times into seconds since 1970 UTC in two steps: frameOf settles where a value's
 * wall clock is read, then utcSeconds converts the wall time in that frame. UTC goes through
 * timegm, a named zone through libical, and a floating time through mktime with the process's
 * local zone.
 */
#include "platform/linux/calendar/times.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/linux/calendar/zones.h"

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
    // A negative value leaves it to mktime to find out whether daylight saving time applies.
    fields.tm_isdst = -1;
    return fields;
}

// Zone database names only: libical reads the zone file at the name's path, and a TZID such as
// "../../dev/stdin" must not make it open anything outside the database.
bool isZoneName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    size_t begin = 0;
    while (begin <= name.size()) {
        // Without a further slash the part runs to the end: "Europe/Paris" gives 0 to 6 and 7 to
        // 12, then begin is 13 and the loop stops.
        size_t end = std::min(name.find('/', begin), name.size());
        std::string_view part = name.substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("._+-", c))
                return false;
        begin = end + 1;
    }
    return true;
}

}  // namespace

TimeFrame frameOf(const IcalLibrary& ical, icalproperty* property, icaltimetype value,
                  icalcomponent* root) {
    // A date is floating whatever TZID its property carries.
    if (value.is_date) return {};
    if (ical.isUtc(value)) return {nullptr, true};
    icalparameter* parameter = ical.firstParameter(property, ICAL_TZID_PARAMETER);
    const char* name = parameter ? ical.tzid(parameter) : nullptr;
    if (!name || !*name) return {};
    icaltimezone* zone = root ? fileZone(ical, root, name) : nullptr;
    if (!zone && isZoneName(name)) zone = systemZone(ical, name);
    // An unknown zone reads like a floating time, the likeliest intent.
    return {zone, false};
}

int64_t utcSeconds(const IcalLibrary& ical, icaltimetype wall, const TimeFrame& frame) {
    struct tm fields = brokenDown(wall);
    if (frame.utc) return timegm(&fields);
    if (frame.zone) {
        // A time in 2600 is read one cycle earlier, in 2200, and the seconds of 400 years are
        // added back.
        int cycles = cyclesPastIcalYears(wall.year);
        wall.year -= cycles * cycleYears;
        wall.zone = nullptr;
        return ical.asTimetWithZone(wall, frame.zone) + cycles * cycleSeconds;
    }
    return mktime(&fields);
}

int64_t durationSeconds(icaldurationtype duration) {
    // Widened before multiplying, so long durations do not wrap: 1 week and 1 day are 8 days,
    // 691200 seconds.
    int64_t days = int64_t(duration.weeks) * 7 + duration.days;
    int64_t seconds =
        ((days * 24 + duration.hours) * 60 + duration.minutes) * 60 + duration.seconds;
    return duration.is_neg ? -seconds : seconds;
}

int cyclesPastIcalYears(int year) {
    // Rounds up: 2583 and 2982 need one cycle, 2983 needs two.
    return year > lastIcalYear ? (year - lastIcalYear + cycleYears - 1) / cycleYears : 0;
}
