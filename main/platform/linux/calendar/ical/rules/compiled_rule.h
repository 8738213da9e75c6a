// A recurrence rule compiled for its DTSTART, once, for RuleWalk to walk: the parts the rule leaves
// out taken from DTSTART, each day part as a mask, the times of day a period expands to and those
// a finer period is limited to, and what each kind of year holds, learned as the walk meets it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/rules/recurrence_rule.h"

namespace ical {

class CompiledRule {
  public:
    CompiledRule(const RecurrenceRule& rule, int64_t dtstartWall, bool isDate);

    // The rule with the parts it leaves out taken from DTSTART.
    const RecurrenceRule& rule() const { return rule_; }
    // The last instance UNTIL allows, or past it when UTC.
    const std::optional<int64_t>& until() const { return until_; }
    // False when the rule is seen never to produce: a date with a rule finer than a day, times of
    // day it never reaches, or BYSETPOS past every period's instances.
    bool canProduce() const { return canProduce_; }

    // A period's instances are its days x these times of day, in order.
    size_t timesPerDay() const { return timesPerDay_; }
    // The instance at `index` of those of `days` (day numbers), in wall seconds.
    int64_t instanceOf(const std::vector<int64_t>& days, size_t index) const {
        if (timesPerDay_ == 1) return days[index] * secondsPerDay + firstTime_;
        size_t minutes = minutes_.size, seconds = seconds_.size;
        size_t time = index % timesPerDay_;
        return days[index / timesPerDay_] * secondsPerDay +
               hours_.values[time / (minutes * seconds)] * 3600 +
               minutes_.values[time / seconds % minutes] * 60 + seconds_.values[time % seconds];
    }

    bool allowsDay(int64_t day) const;
    // Whether the times a finer period is limited to allow this second of the day.
    bool allowsTimeOfDay(int64_t second) const;
    // Appends the days from `from` up to `to` (day numbers) that the day parts allow; each month
    // looked through is a step.
    void addDays(int64_t from, int64_t to, std::vector<int64_t>& days, uint64_t& steps) const;
    // Whether a WEEKLY rule's weeks all hold the same days, at the same places: its shape is
    // one of those listed as steady (BYDAY without numbers, the times of day, BYSETPOS).
    bool steadyWeeks() const { return weekDays_ > 0; }
    // Appends the days of the week that starts on `first` that such a rule allows, as addDays
    // would.
    void addWeek(int64_t first, std::vector<int64_t>& days) const {
        for (int i = 0; i < weekDays_; ++i)
            days.push_back(first + weekOffsets_[i]);
    }
    // How many of a period's `all` instances BYSETPOS picks; their indexes go to `positions`,
    // ascending, which stays empty without BYSETPOS (every instance is picked).
    size_t pick(size_t all, std::vector<size_t>& positions) const;
    // How many instances every period has, for the shapes known to give each the same number.
    std::optional<int64_t> instancesPerPeriod() const;

    // The first time at or after `wall` whose day and time of day the parts allow, for a rule of
    // days or finer periods; each month or year passed over, and each hour, minute or second
    // jumped to, is a step, and the search ends past the cap of steps.
    std::optional<int64_t> nextAllowedTime(int64_t wall, uint64_t& steps);
    // Whether the year can have instances; the first look at a kind of year takes steps.
    bool yearCanMatch(int64_t year, uint64_t& steps);
    // Set once every kind of year is known to have none: the rule can never produce.
    bool noYearCanMatch() const { return noYearCanMatch_; }

  private:
    struct Day;
    void fillDefaults(const CivilTime& start, int weekday);
    void compileParts();
    void compileTimes(const CivilTime& start);
    bool timesReachable(int64_t dtstartWall) const;
    bool positionsReachable() const;
    bool dayMatches(const Day& day) const;
    std::optional<int64_t> nextMatchingDay(int64_t day, uint64_t& steps);
    bool yearProduces(int64_t year, uint64_t& steps) const;

    RecurrenceRule rule_;
    std::optional<int64_t> until_;
    bool canProduce_ = true;

    // The parts as masks: bit n for n, and for the parts counted from the end, bit n for -n.
    uint32_t months_ = 0, monthDays_ = 0, monthDaysFromEnd_ = 0;
    uint64_t weekNos_ = 0, weekNosFromEnd_ = 0;
    std::vector<bool> yearDays_, yearDaysFromEnd_;
    uint32_t weekdays_ = 0;  // BYDAY without a number
    std::vector<WeekdayNumber> numberedDays_;
    bool numberedInYear_ = false;
    // Times of day that a period expands to, and those a finer period is limited to.
    struct Times {
        uint8_t size = 0;
        uint8_t values[60];  // ascending
    };
    Times hours_, minutes_, seconds_;
    size_t timesPerDay_ = 1;
    int64_t firstTime_ = 0;  // the first of them, in seconds of the day
    // Whether the parts that allow a day are at most a weekday, a month and a day of it, which a
    // month's days are tested against as bits at once.
    bool byMasks_ = true;
    // Of a steady WEEKLY rule, the days it allows as days after its week's start, ascending.
    int weekDays_ = 0;
    int weekOffsets_[7] = {};
    uint32_t hourLimit_ = 0;
    uint64_t minuteLimit_ = 0, secondLimit_ = 0;
    int8_t yearKinds_[28] = {};  // per kind of year: 0 not known, 1 has days, -1 has none
    bool noYearCanMatch_ = false;
};

}  // namespace ical
