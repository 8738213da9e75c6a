/*
 * Checks the conversions between a day or second count from 1970 and calendar fields, on both
 * sides of 1970. Day numbers are turned to dates and back, and a sample of them is compared with
 * gmtime_r, while wall-clock seconds, month lengths and leap years are checked against fixed
 * values.
 */
#include "platform/linux/calendar/ical/civil.h"

#include <gtest/gtest.h>
#include <time.h>

using namespace ical;

TEST(Civil, DaysRoundTripAndAgreeWithTheCLibrary) {
    // Every day from year -10000 to 10000 round-trips; the C library agrees where it reaches.
    for (int64_t days = -4371587; days <= 2932896; ++days) {
        CivilDate date = civilFromDays(days);
        ASSERT_EQ(daysFromCivil(date.year, date.month, date.day), days);
    }
    for (int64_t days = -25567; days <= 47482; days += 17) {
        time_t t = days * secondsPerDay;
        struct tm fields;
        gmtime_r(&t, &fields);
        CivilDate date = civilFromDays(days);
        ASSERT_EQ(date.year, fields.tm_year + 1900);
        ASSERT_EQ(date.month, fields.tm_mon + 1);
        ASSERT_EQ(date.day, fields.tm_mday);
        // tm_wday counts from Sunday as 0, weekdayOf from Monday: Thursday 1970-01-01 is 4 there
        // and (4 + 6) % 7 = 3 here.
        ASSERT_EQ(weekdayOf(days), (fields.tm_wday + 6) % 7);
    }
}

// Second -1 has to be 23:59:59 of the day before, so the split into days must round down, not
// towards zero.
TEST(Civil, WallSecondsBeforeAndAfter1970) {
    struct Case {
        CivilTime time;
        int64_t seconds;
    } cases[] = {
        {{{1970, 1, 1}, 0, 0, 0}, 0},           {{{1969, 12, 31}, 23, 59, 59}, -1},
        {{{2000, 2, 29}, 12, 0, 0}, 951825600}, {{{1600, 3, 1}, 0, 0, 0}, -11670912000},
        {{{3000, 1, 1}, 0, 0, 0}, 32503680000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wallSeconds(c.time), c.seconds);
        CivilTime back = civilOf(c.seconds);
        EXPECT_EQ(wallSeconds(back), c.seconds);
        EXPECT_EQ(back.date.year, c.time.date.year);
        EXPECT_EQ(back.hour, c.time.hour);
    }
}

TEST(Civil, MonthLengthsAndLeapYears) {
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(daysInMonth(2000, 2), 29);
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(2023, 4), 30);
    EXPECT_EQ(daysInYear(2400), 366);
    EXPECT_EQ(daysInYear(2100), 365);
}
