// The expansion of recurrence rules in the proleptic Gregorian calendar, in wall seconds
// (civil.h), for any year.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/calendar/ical/rules/compiled_rule.h"
#include "platform/linux/calendar/ical/rules/recurrence_rule.h"

namespace ical {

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
    void firstPeriod();
    bool enter(int64_t period);
    bool advance();
    int64_t instanceAt(size_t index) const;
    void enterWeek(int64_t first);
    size_t firstIndexFrom(int64_t wall) const;

    CompiledRule rule_;
    int64_t dtstart_;
    int64_t from_;
    int64_t first_;  // the number of DTSTART's period
    bool startGiven_ = false;
    bool done_ = false;
    int64_t counted_ = 1;  // instances so far, DTSTART the first
    uint64_t steps_ = 0;   // months looked through, periods entered or jumped over
    uint64_t given_ = 0;   // instances returned

    // The period being walked: its number, its days (the day numbers, or one day at the
    // period's own start for periods shorter than a day), its instances, the next one's index.
    int64_t period_ = 0;
    int64_t base_ = 0;
    std::vector<int64_t> days_;
    std::vector<size_t> positions_;  // BYSETPOS, as indexes into the period's instances
    size_t size_ = 0, cursor_ = 0;
    // The month holding the last week entered, as day numbers, for a rule of steady weeks.
    int64_t monthStart_ = 0, monthEnd_ = 0;
};

}  // namespace ical
