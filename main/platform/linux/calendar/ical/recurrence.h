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
// its walk at the period holding `fromWall`, so a series' age costs nothing; so does one with
// COUNT when every period has as many instances, else the walk counts from DTSTART. A date or
// floating UNTIL ends the walk; a UTC UNTIL is left to the caller, which knows the frame (the walk
// ends two days of wall time past it). The work of one walk is bounded by counted steps
// (limits.h).
class RuleWalk {
  public:
    RuleWalk(const RecurrenceRule& rule, int64_t dtstartWall, bool isDate, int64_t fromWall);
    std::optional<int64_t> next();
    // The steps taken so far (periods and jumps, instances given), for a caller that bounds the
    // work of many walks together.
    uint64_t work() const { return steps_ + given_; }

  private:
    struct Day;
    bool timesReachable() const;
    bool positionsReachable() const;
    size_t pick(size_t all, std::vector<size_t>& positions) const;
    bool yearProduces(int64_t year);
    void fillDefaults(int64_t dtstartWall);
    void firstPeriod();
    std::optional<int64_t> instancesPerPeriod() const;
    bool dayMatches(const Day& day) const;
    void addDays(int64_t from, int64_t to, std::vector<int64_t>& days);
    bool yearCanMatch(int64_t year);
    std::optional<int64_t> nextMatchingDay(int64_t day);
    std::optional<int64_t> nextAllowedTime(int64_t wall);
    bool enter(int64_t period);
    bool advance();
    int64_t instanceAt(size_t index) const;
    size_t firstIndexFrom(int64_t wall) const;

    RecurrenceRule rule_;
    int64_t dtstart_;
    int64_t from_;
    std::optional<int64_t> until_;  // the last instance UNTIL allows, or past it when UTC
    bool startGiven_ = false;
    bool done_ = false;
    int64_t counted_ = 1;  // instances so far, DTSTART the first
    uint64_t steps_ = 0;   // months looked through, periods entered or jumped over
    uint64_t given_ = 0;   // instances returned

    // The parts as masks: bit n for n, and for the parts counted from the end, bit n for -n.
    uint32_t months_ = 0, monthDays_ = 0, monthDaysFromEnd_ = 0;
    uint64_t weekNos_ = 0, weekNosFromEnd_ = 0;
    std::vector<bool> yearDays_, yearDaysFromEnd_;
    uint32_t weekdays_ = 0;  // BYDAY without a number
    std::vector<WeekdayNumber> numberedDays_;
    bool numberedInYear_ = false;
    // Times of day that a period expands to, and those a finer period is limited to.
    std::vector<int> hours_, minutes_, seconds_;
    uint32_t hourLimit_ = 0;
    uint64_t minuteLimit_ = 0, secondLimit_ = 0;
    int8_t yearKinds_[28] = {};  // per kind of year: 0 not known, 1 has days, -1 has none
    bool noYearCanMatch_ = false;

    // The period being walked: its number, its days (the day numbers, or one day at the
    // period's own start for periods shorter than a day), its instances, the next one's index.
    int64_t period_ = 0;
    int64_t base_ = 0;
    std::vector<int64_t> days_;
    std::vector<size_t> positions_;  // BYSETPOS, as indexes into the period's instances
    size_t size_ = 0, cursor_ = 0;
};
