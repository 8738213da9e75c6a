// A recurrence rule (the RRULE value) as its text gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ical {

enum class Frequency { secondly, minutely, hourly, daily, weekly, monthly, yearly };

// A BYDAY entry: a weekday (0 Monday to 6 Sunday) and, in a month or a year, which of them
// (1 the first, -1 the last; 0 every one).
struct WeekdayNumber {
    int weekday;
    int ordinal;
};

// UNTIL as written: a date, a floating date-time, or a UTC date-time, in wall seconds (a date
// at its midnight).
struct RuleUntil {
    int64_t wall;
    bool isDate;
    bool isUtc;
};

struct RecurrenceRule {
    Frequency freq = Frequency::daily;
    int64_t interval = 1;
    std::optional<int64_t> count;
    std::optional<RuleUntil> until;
    // Each list sorted ascending, without repeats; empty when the part is absent.
    std::vector<int> bySecond, byMinute, byHour;
    std::vector<WeekdayNumber> byDay;
    std::vector<int> byMonthDay, byYearDay, byWeekNo, byMonth, bySetPos;
    int weekStart = 0;  // WKST, 0 Monday to 6 Sunday
};

// The RRULE value text; nothing when it is not a rule this expansion can follow.
std::optional<RecurrenceRule> parseRecurrenceRule(std::string_view value);

}  // namespace ical
