// Recurrence rules (the RRULE value) and their expansion in the proleptic Gregorian calendar, in
// wall seconds (civil.h), for any year.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// The instance starts of one rule, ascending, in wall seconds of the series' own frame. The
// series' first instance is DTSTART (a date at its midnight), whether or not the rule matches it,
// and COUNT counts it. Instances before `fromWall` are not returned: a rule without COUNT begins
// its walk at the period holding `fromWall`, so a series' age costs nothing; with COUNT the walk
// counts from DTSTART. A date or floating UNTIL ends the walk; a UTC UNTIL is left to the
// caller, which knows the frame. The work of one walk is bounded by counted steps (limits.h).
class RuleWalk {
  public:
    RuleWalk(const RecurrenceRule& rule, int64_t dtstartWall, bool isDate, int64_t fromWall);
    std::optional<int64_t> next();

  private:
    RecurrenceRule rule_;
    int64_t dtstart_;
    bool isDate_;
    int64_t from_;
    bool done_ = false;
    bool startGiven_ = false;
};
