/*
 * Converts between dates, day counts and wall seconds; the wall-second functions build on the day
 * conversions, and floor division keeps remainders non-negative before 1970.
 */
#include "platform/linux/calendar/ical/civil.h"

namespace ical {

// Days from and to civil dates after Howard Hinnant's algorithms: eras of 400 years, with years
// counted from March so that the leap day ends the year.
int64_t daysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2;
    int64_t era = floorDiv(year, 400);
    int64_t yearOfEra = year - era * 400;
    // March 1 is day 0 and January 1 day 306, so 1970-01-01 counts in year 1969 and comes out as 0
    // below.
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilDate civilFromDays(int64_t days) {
    days += 719468;
    int64_t era = floorDiv(days, 146097);
    int64_t dayOfEra = days - era * 146097;
    // The last term matters on day 146096, the era's closing leap day: 145999 / 365 gives year
    // 399, where 146000 would give 400.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return {yearOfEra + era * 400 + (month <= 2), month, day};
}

// Day 0 gives 3; day -4, a Sunday, gives 6, where plain % would give -1.
int weekdayOf(int64_t days) {
    // 1970-01-01 was a Thursday.
    return int(floorMod(days + 3, 7));
}

bool isLeapYear(int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month must be 1 to 12: it indexes the table unchecked.
int daysInMonth(int64_t year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

int daysInYear(int64_t year) {
    return isLeapYear(year) ? 366 : 365;
}

int64_t wallSeconds(const CivilTime& time) {
    int64_t days = daysFromCivil(time.date.year, time.date.month, time.date.day);
    return days * secondsPerDay + time.hour * 3600 + time.minute * 60 + time.second;
}

CivilTime civilOf(int64_t wallSeconds) {
    int64_t days = floorDiv(wallSeconds, secondsPerDay);
    // For -1, days is -1 and rest 86399, which reads as 23:59:59 on 1969-12-31.
    int64_t rest = wallSeconds - days * secondsPerDay;
    return {civilFromDays(days), int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
}

}  // namespace ical
