/*
 * Gives a series' DTSTART as its only instance, at most once per walk.
 */
#include "platform/linux/calendar/ical/recurrence.h"

std::optional<RecurrenceRule> parseRecurrenceRule(std::string_view) {
    return std::nullopt;
}

RuleWalk::RuleWalk(const RecurrenceRule& rule, int64_t dtstartWall, bool isDate, int64_t fromWall)
    : rule_(rule), dtstart_(dtstartWall), isDate_(isDate), from_(fromWall) {}

std::optional<int64_t> RuleWalk::next() {
    if (startGiven_ || done_) return std::nullopt;
    // Set before the range check, so a DTSTART before `from_` also ends the walk.
    startGiven_ = true;
    if (dtstart_ < from_) return std::nullopt;
    return dtstart_;
}
