// Civil time in the proleptic Gregorian calendar, in 64-bit arithmetic for any year. A wall-clock
// time is held as the seconds it would be since 1970-01-01T00:00 if it were UTC ("wall seconds"),
// so that wall-clock times compare, subtract and move by days as plain integers.
#pragma once

#include <cstdint>

namespace ical {

struct CivilDate {
    int64_t year;
    int month;  // 1 to 12
    int day;    // 1 to 31
};

struct CivilTime {
    CivilDate date;
    int hour = 0, minute = 0, second = 0;
};

constexpr int64_t secondsPerDay = 86400;

// Days since 1970-01-01 of a date; the date's fields may be out of range only within a month
// (day 0 or 32 is the day before or after), which keeps rule arithmetic simple.
int64_t daysFromCivil(int64_t year, int month, int day);
CivilDate civilFromDays(int64_t days);

// 0 for Monday to 6 for Sunday, as iCalendar lists weekdays from MO.
int weekdayOf(int64_t days);

bool isLeapYear(int64_t year);
int daysInMonth(int64_t year, int month);
int daysInYear(int64_t year);

int64_t wallSeconds(const CivilTime& time);
CivilTime civilOf(int64_t wallSeconds);

// Floor division and remainder, for times before 1970.
constexpr int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
constexpr int64_t floorMod(int64_t a, int64_t b) {
    return a - floorDiv(a, b) * b;
}

}  // namespace ical
