// A rule is walked period by period (a year, a month, a week, a day, an hour, a minute or a second,
// every INTERVAL of them from DTSTART's). A period's instances are its days that every day part
// allows, each at every time of day the time parts give (compiled_rule.h). Those instances are
// days x times in order, so BYSETPOS and the skip to the walk's start are index arithmetic, never
// a list of them.
#include "platform/linux/calendar/ical/rules/recurrence.h"

#include <algorithm>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/limits.h"

namespace ical {

namespace {

int64_t periodOf(Frequency freq, int weekStart, int64_t wall) {
    int64_t day = floorDiv(wall, secondsPerDay);
    switch (freq) {
        case Frequency::yearly:
            return civilFromDays(day).year;
        case Frequency::monthly: {
            CivilDate date = civilFromDays(day);
            return date.year * 12 + date.month - 1;
        }
        case Frequency::weekly:
            return floorDiv(day - (weekStart - 3), 7);
        case Frequency::daily:
            return day;
        case Frequency::hourly:
            return floorDiv(wall, 3600);
        case Frequency::minutely:
            return floorDiv(wall, 60);
        case Frequency::secondly:
            return wall;
    }
    return wall;
}

int64_t periodStart(Frequency freq, int weekStart, int64_t period) {
    switch (freq) {
        case Frequency::yearly:
            return daysFromCivil(period, 1, 1) * secondsPerDay;
        case Frequency::monthly:
            return daysFromCivil(floorDiv(period, 12), int(floorMod(period, 12)) + 1, 1) *
                   secondsPerDay;
        case Frequency::weekly:
            return (period * 7 + weekStart - 3) * secondsPerDay;
        case Frequency::daily:
            return period * secondsPerDay;
        case Frequency::hourly:
            return period * 3600;
        case Frequency::minutely:
            return period * 60;
        case Frequency::secondly:
            return period;
    }
    return period;
}

}  // namespace

RuleWalk::RuleWalk(const RecurrenceRule& rule, int64_t dtstartWall, bool isDate, int64_t fromWall)
    : rule_(rule, dtstartWall, isDate),
      dtstart_(dtstartWall),
      from_(fromWall),
      first_(periodOf(rule_.rule().freq, rule_.rule().weekStart, dtstartWall)) {
    done_ = !rule_.canProduce();
    firstPeriod();
}

void RuleWalk::firstPeriod() {
    const RecurrenceRule& r = rule_.rule();
    int64_t first = first_;
    period_ = first - r.interval;  // the walk enters the period after this one first
    if (rule_.until() && *rule_.until() < std::max(from_, dtstart_ + 1)) done_ = true;
    if (from_ <= dtstart_ || done_) return;
    int64_t target = periodOf(r.freq, r.weekStart, from_);
    int64_t periods = floorDiv(target - first, r.interval);
    if (periods < 1) return;
    if (r.count) {
        // COUNT is counted without walking, where every period has as many instances: DTSTART's
        // period, then `each` in every period up to the one holding `from`.
        std::optional<int64_t> each = rule_.instancesPerPeriod();
        if (!each) return;
        enter(first);
        int64_t left = *r.count - counted_;
        if (*each > 0 && periods - 1 >= (left + *each - 1) / *each) {
            done_ = true;
            return;
        }
        counted_ += (periods - 1) * *each;
    }
    period_ = first + (periods - 1) * r.interval;
    size_ = cursor_ = 0;
}

int64_t RuleWalk::instanceAt(size_t index) const {
    if (!positions_.empty()) index = positions_[index];
    return base_ + rule_.instanceOf(days_, index);
}

// The index of the period's first instance at or after `wall`.
size_t RuleWalk::firstIndexFrom(int64_t wall) const {
    size_t low = 0, high = size_;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (instanceAt(middle) < wall)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// A week of a rule whose weeks are alike: its days at their places, and a step for each month
// it touches, as looking its days through month by month takes.
void RuleWalk::enterWeek(int64_t first) {
    rule_.addWeek(first, days_);
    if (first < monthStart_ || first >= monthEnd_) {
        CivilDate date = civilFromDays(first);
        monthStart_ = first - date.day + 1;
        monthEnd_ = monthStart_ + daysInMonth(date.year, date.month);
    }
    steps_ += first + 7 > monthEnd_ ? 2 : 1;
}

// Makes `period` the current one; whether it has instances left to give.
bool RuleWalk::enter(int64_t period) {
    const RecurrenceRule& r = rule_.rule();
    period_ = period;
    days_.clear();
    int64_t start = periodStart(r.freq, r.weekStart, period);
    if (rule_.steadyWeeks()) {
        base_ = 0;
        enterWeek(start / secondsPerDay);
    } else if (r.freq >= Frequency::daily) {
        base_ = 0;
        int64_t end = periodStart(r.freq, r.weekStart, period + 1);
        rule_.addDays(start / secondsPerDay, end / secondsPerDay, days_, steps_);
    } else {
        base_ = start;
        int64_t day = floorDiv(start, secondsPerDay);
        if (rule_.allowsDay(day) && rule_.allowsTimeOfDay(start - day * secondsPerDay))
            days_.push_back(0);
    }
    size_ = days_.size() * rule_.timesPerDay();
    if (!r.bySetPos.empty()) size_ = rule_.pick(size_, positions_);
    // Instances up to DTSTART are not the rule's; those before the walk's start are passed over,
    // and still counted. A period's instances are at or after its start: one that starts past
    // both has none to pass over.
    size_t afterStart = 0;
    cursor_ = 0;
    if (start <= dtstart_ || start < from_) {
        afterStart = firstIndexFrom(dtstart_ + 1);
        cursor_ = std::max(afterStart, firstIndexFrom(from_));
    }
    if (r.count) counted_ = std::min<int64_t>(*r.count, counted_ + (cursor_ - afterStart));
    return cursor_ < size_;
}

bool RuleWalk::advance() {
    const RecurrenceRule& r = rule_.rule();
    int64_t first = first_;
    int64_t interval = r.interval;
    auto alignUp = [&](int64_t period) {
        return first + (floorDiv(period - first - 1, interval) + 1) * interval;
    };
    int64_t period = period_ + interval;
    while (++steps_ <= rulePeriodCap) {
        if (r.count && counted_ >= *r.count) return false;
        int64_t start = periodStart(r.freq, r.weekStart, period);
        if (r.freq > Frequency::daily) {
            if (enter(period)) return true;
            // A period without instances: when its year can have none, the rest of the year is
            // passed over at once.
            int64_t year = civilFromDays(floorDiv(start, secondsPerDay)).year;
            int64_t next = period + interval;
            if (size_ == 0 && !rule_.yearCanMatch(year, steps_)) {
                if (rule_.noYearCanMatch()) return false;
                int64_t nextYear = daysFromCivil(year + 1, 1, 1) * secondsPerDay;
                next = std::max(next, alignUp(periodOf(r.freq, r.weekStart, nextYear)));
            }
            period = next;
            continue;
        }
        // Periods its parts exclude are jumped over, to the first one they allow; landing between
        // the INTERVAL's periods, the walk goes on from the next of them.
        std::optional<int64_t> allowed = rule_.nextAllowedTime(start, steps_);
        if (!allowed) return false;
        int64_t holding = periodOf(r.freq, r.weekStart, *allowed);
        period = alignUp(holding);
        if (period != holding) continue;
        if (enter(period)) return true;
        period += interval;
    }
    return false;
}

std::optional<int64_t> RuleWalk::next() {
    if (!startGiven_) {
        startGiven_ = true;
        if (dtstart_ >= from_) return dtstart_;
    }
    while (!done_) {
        if (cursor_ < size_) {
            int64_t instance = instanceAt(cursor_++);
            if (rule_.until() && instance > *rule_.until()) break;
            if (rule_.rule().count && counted_ >= *rule_.rule().count) break;
            ++counted_;
            if (++given_ > ruleInstanceCap) break;
            return instance;
        }
        if (!advance()) break;
    }
    done_ = true;
    return std::nullopt;
}

}  // namespace ical
