/*
 * Plain calendar arithmetic, with no zone applied.
 */
#include "platform/linux/calendar/ical/ical_time.h"

#include <time.h>

int64_t wallSeconds(const icaltimetype& wall) {
    struct tm fields = {};
    fields.tm_year = wall.year - 1900;
    fields.tm_mon = wall.month - 1;
    fields.tm_mday = wall.day;
    if (!wall.is_date) {
        fields.tm_hour = wall.hour;
        fields.tm_min = wall.minute;
        fields.tm_sec = wall.second;
    }
    // timegm reads the fields as UTC, so the process's own zone has no influence.
    return timegm(&fields);
}

int cyclesPastIcalYears(int year) {
    // Rounds up: 2583 to 2982 give 1, and 2983 gives 2.
    return year > lastIcalYear ? (year - lastIcalYear + cycleYears - 1) / cycleYears : 0;
}
