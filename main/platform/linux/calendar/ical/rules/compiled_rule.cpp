// Once the parts a rule leaves out are taken from DTSTART, RFC 5545's table of expansions and
// limits amounts to keeping the days that every day part allows, each at every time of day the
// time parts give; the parts are compiled to masks so that a day or a time is tested by bits.
#include "platform/linux/calendar/ical/rules/compiled_rule.h"

#include <algorithm>
#include <iterator>
#include <numeric>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/limits.h"

namespace ical {

namespace {

// The day a week of this WKST starts on: day -3, 1969-12-29, was a Monday.
int64_t weekStartOf(int64_t day, int weekStart) {
    return day - floorMod(weekdayOf(day) - weekStart, 7);
}

// Week 1 of a year is the first week with four of its days in the year: the one holding 4 January.
int64_t firstWeekOf(int64_t year, int weekStart) {
    return weekStartOf(daysFromCivil(year, 1, 4), weekStart);
}

struct WeekNumber {
    int64_t week, weeks;  // the week's number in its own year, and that year's weeks
};

WeekNumber weekNumberOf(int64_t day, int weekStart) {
    int64_t start = weekStartOf(day, weekStart);
    int64_t year = civilFromDays(start + 3).year;
    int64_t first = firstWeekOf(year, weekStart);
    return {(start - first) / 7 + 1, (firstWeekOf(year + 1, weekStart) - first) / 7};
}

bool has(uint64_t mask, int64_t bit) {
    return bit >= 0 && bit < 64 && (mask >> bit & 1);
}

// The lowest bit at or above `from`, or -1.
int nextBit(uint64_t mask, int from) {
    if (from >= 64) return -1;
    uint64_t rest = mask >> from << from;
    return rest ? __builtin_ctzll(rest) : -1;
}

template <typename Mask>
Mask maskOf(const std::vector<int>& values, bool fromEnd) {
    Mask mask = 0;
    for (int value : values)
        if ((value < 0) == fromEnd) mask |= Mask(1) << std::abs(value);
    return mask;
}

// The parts of a rule that can decide how many instances a period holds.
enum Part : unsigned {
    secondsPart = 1 << 0,
    minutesPart = 1 << 1,
    hoursPart = 1 << 2,
    weekdaysPart = 1 << 3,        // BYDAY without numbers
    numberedDaysPart = 1 << 4,    // BYDAY with them
    earlyMonthDaysPart = 1 << 5,  // BYMONTHDAY of days 1 to 28 alone, which every month has
    monthDaysPart = 1 << 6,       // any other BYMONTHDAY
    yearDaysPart = 1 << 7,
    weekNosPart = 1 << 8,
    monthsPart = 1 << 9,
    setPosPart = 1 << 10,
};

unsigned partsOf(const RecurrenceRule& rule) {
    // Every member is named, so that a part added to the rule does not compile here before it has
    // a bit of its own, which no shape below allows. INTERVAL, COUNT, UNTIL and WKST do not change
    // how many instances a period holds.
    const auto& [freq, interval, count, until, bySecond, byMinute, byHour, byDay, byMonthDay,
                 byYearDay, byWeekNo, byMonth, bySetPos, weekStart] = rule;
    auto part = [](bool present, Part bit) { return present ? unsigned(bit) : 0u; };
    bool numbered =
        std::any_of(byDay.begin(), byDay.end(), [](WeekdayNumber day) { return day.ordinal != 0; });
    bool late = std::any_of(byMonthDay.begin(), byMonthDay.end(),
                            [](int day) { return day < 1 || day > 28; });
    return part(!bySecond.empty(), secondsPart) | part(!byMinute.empty(), minutesPart) |
           part(!byHour.empty(), hoursPart) | part(!byDay.empty() && !numbered, weekdaysPart) |
           part(numbered, numberedDaysPart) |
           part(!byMonthDay.empty() && !late, earlyMonthDaysPart) | part(late, monthDaysPart) |
           part(!byYearDay.empty(), yearDaysPart) | part(!byWeekNo.empty(), weekNosPart) |
           part(!byMonth.empty(), monthsPart) | part(!bySetPos.empty(), setPosPart);
}

// The rule shapes known to give every period the same number of instances, as the parts each
// frequency may have, SECONDLY to YEARLY: the times of day finer than the period, which it expands
// to (a coarser one limits it, to some periods and not others), and BYSETPOS, which picks alike
// from periods alike. COUNT is counted without walking only for these.
constexpr unsigned steadyParts[] = {
    setPosPart,
    setPosPart | secondsPart,
    setPosPart | secondsPart | minutesPart,
    setPosPart | secondsPart | minutesPart | hoursPart,
    setPosPart | secondsPart | minutesPart | hoursPart | weekdaysPart,
    setPosPart | secondsPart | minutesPart | hoursPart | earlyMonthDaysPart,
    setPosPart | secondsPart | minutesPart | hoursPart | earlyMonthDaysPart | monthsPart,
};
static_assert(std::size(steadyParts) == size_t(Frequency::yearly) + 1);

}  // namespace

struct CompiledRule::Day {
    int64_t number, year;
    int month, day, weekday, yearDay, yearLength, monthLength;  // yearDay from 1

    static Day of(int64_t number) {
        CivilDate date = civilFromDays(number);
        return {number,
                date.year,
                date.month,
                date.day,
                weekdayOf(number),
                int(number - daysFromCivil(date.year, 1, 1)) + 1,
                daysInYear(date.year),
                daysInMonth(date.year, date.month)};
    }
};

CompiledRule::CompiledRule(const RecurrenceRule& rule, int64_t dtstartWall, bool isDate)
    : rule_(rule) {
    // A UTC UNTIL is the caller's to apply exactly; two days past it no offset reaches.
    if (rule_.until && rule_.until->isUtc)
        until_ = rule_.until->wall + 2 * secondsPerDay;
    else if (rule_.until)
        until_ = rule_.until->wall + (rule_.until->isDate && !isDate ? secondsPerDay - 1 : 0);
    if (isDate) rule_.byHour = rule_.byMinute = rule_.bySecond = {0};
    CivilTime start = civilOf(dtstartWall);
    fillDefaults(start, weekdayOf(floorDiv(dtstartWall, secondsPerDay)));
    compileParts();
    compileTimes(start);
    // A date has no time of day for a rule finer than a day to step through.
    canProduce_ = !(isDate && rule_.freq < Frequency::daily) && timesReachable(dtstartWall) &&
                  positionsReachable();
}

void CompiledRule::fillDefaults(const CivilTime& start, int weekday) {
    RecurrenceRule& r = rule_;
    bool dayParts =
        !r.byWeekNo.empty() || !r.byYearDay.empty() || !r.byMonthDay.empty() || !r.byDay.empty();
    if (r.freq == Frequency::yearly && !dayParts) {
        if (r.byMonth.empty()) r.byMonth = {start.date.month};
        r.byMonthDay = {start.date.day};
    }
    if (r.freq == Frequency::yearly && !r.byWeekNo.empty() && r.byYearDay.empty() &&
        r.byMonthDay.empty() && r.byDay.empty())
        r.byDay = {{weekday, 0}};
    if (r.freq == Frequency::monthly && r.byMonthDay.empty() && r.byDay.empty())
        r.byMonthDay = {start.date.day};
    if (r.freq == Frequency::weekly && r.byDay.empty()) r.byDay = {{weekday, 0}};
}

void CompiledRule::compileParts() {
    const RecurrenceRule& r = rule_;
    months_ = maskOf<uint32_t>(r.byMonth, false);
    monthDays_ = maskOf<uint32_t>(r.byMonthDay, false);
    monthDaysFromEnd_ = maskOf<uint32_t>(r.byMonthDay, true);
    weekNos_ = maskOf<uint64_t>(r.byWeekNo, false);
    weekNosFromEnd_ = maskOf<uint64_t>(r.byWeekNo, true);
    if (!r.byYearDay.empty()) {
        yearDays_.assign(367, false), yearDaysFromEnd_.assign(367, false);
        for (int day : r.byYearDay)
            (day > 0 ? yearDays_ : yearDaysFromEnd_)[std::abs(day)] = true;
    }
    for (WeekdayNumber day : r.byDay) {
        if (day.ordinal == 0)
            weekdays_ |= 1u << day.weekday;
        else
            numberedDays_.push_back(day);
    }
    numberedInYear_ = r.freq == Frequency::yearly && r.byMonth.empty();
    byMasks_ = yearDays_.empty() && !(weekNos_ | weekNosFromEnd_) && numberedDays_.empty();
    // A week of the rule starts on a WKST day: a weekday's place in it is its distance from WKST.
    if (r.freq == Frequency::weekly && !(partsOf(r) & ~steadyParts[int(r.freq)]))
        for (int offset = 0; offset < 7; ++offset)
            if (weekdays_ >> ((r.weekStart + offset) % 7) & 1) weekOffsets_[weekDays_++] = offset;
}

// A period expands to the times of day finer than itself, and is limited by the others.
void CompiledRule::compileTimes(const CivilTime& start) {
    auto expandOrLimit = [&](Frequency coarsest, const std::vector<int>& part, int own,
                             Times& expand, uint64_t& limit) {
        expand.size = 0;
        if (rule_.freq > coarsest && !part.empty()) {
            for (int value : part)  // each within 0 to 59, at most 60 of them
                expand.values[expand.size++] = uint8_t(value);
        } else {
            expand.values[expand.size++] = uint8_t(rule_.freq > coarsest ? own : 0);
            if (rule_.freq <= coarsest) limit = maskOf<uint64_t>(part, false);
        }
    };
    uint64_t hours = 0;
    expandOrLimit(Frequency::hourly, rule_.byHour, start.hour, hours_, hours);
    hourLimit_ = uint32_t(hours);
    expandOrLimit(Frequency::minutely, rule_.byMinute, start.minute, minutes_, minuteLimit_);
    expandOrLimit(Frequency::secondly, rule_.bySecond, start.second, seconds_, secondLimit_);
    timesPerDay_ = size_t(hours_.size) * minutes_.size * seconds_.size;
    firstTime_ = hours_.values[0] * 3600 + minutes_.values[0] * 60 + seconds_.values[0];
}

// A rule finer than a day reaches only the times of day that DTSTART's is congruent to, modulo
// the greatest common divisor of its INTERVAL and the day: none of them allowed, it never produces.
bool CompiledRule::timesReachable(int64_t dtstartWall) const {
    if (rule_.freq >= Frequency::daily || !(hourLimit_ | minuteLimit_ | secondLimit_)) return true;
    int64_t unit = rule_.freq == Frequency::hourly     ? 3600
                   : rule_.freq == Frequency::minutely ? 60
                                                       : 1;
    int64_t units = secondsPerDay / unit;
    int64_t step = std::gcd(rule_.interval, units);
    int64_t first = floorMod(dtstartWall, secondsPerDay) / unit % step;
    for (int64_t time = first; time < units; time += step)
        if (allowsTimeOfDay(time * unit)) return true;
    return false;
}

// Whether BYSETPOS names a position that a period can have, given the most instances one holds.
bool CompiledRule::positionsReachable() const {
    int64_t days = rule_.freq == Frequency::yearly    ? 366
                   : rule_.freq == Frequency::monthly ? 31
                   : rule_.freq == Frequency::weekly  ? __builtin_popcount(weekdays_)
                                                      : 1;
    std::vector<size_t> positions;
    return rule_.bySetPos.empty() || pick(size_t(days) * timesPerDay(), positions) > 0;
}

bool CompiledRule::allowsDay(int64_t day) const {
    return dayMatches(Day::of(day));
}

bool CompiledRule::allowsTimeOfDay(int64_t second) const {
    return (!hourLimit_ || has(hourLimit_, second / 3600)) &&
           (!minuteLimit_ || has(minuteLimit_, second / 60 % 60)) &&
           (!secondLimit_ || has(secondLimit_, second % 60));
}

// The first day at or after `day` that the day parts allow.
std::optional<int64_t> CompiledRule::nextMatchingDay(int64_t day, uint64_t& steps) {
    if (allowsDay(day)) return day;
    std::vector<int64_t> found;
    // Each month or year passed over is a step; a year none of whose days can match is passed
    // over at once.
    for (; steps <= rulePeriodCap; ++steps) {
        CivilDate date = civilFromDays(day);
        int64_t monthEnd = day - date.day + 1 + daysInMonth(date.year, date.month);
        addDays(day, monthEnd, found, steps);
        if (!found.empty()) return found.front();
        day = monthEnd;
        if (yearCanMatch(date.year, steps)) continue;
        if (noYearCanMatch_) return std::nullopt;
        day = std::max(day, daysFromCivil(date.year + 1, 1, 1));
    }
    return std::nullopt;
}

std::optional<int64_t> CompiledRule::nextAllowedTime(int64_t wall, uint64_t& steps) {
    // Each hour, minute or second jumped to is a step.
    for (; steps <= rulePeriodCap; ++steps) {
        int64_t day = floorDiv(wall, secondsPerDay);
        std::optional<int64_t> allowed = nextMatchingDay(day, steps);
        if (!allowed) return std::nullopt;
        if (*allowed > day) wall = *allowed * secondsPerDay, day = *allowed;
        if (rule_.freq >= Frequency::daily) return wall;
        int64_t dayStart = day * secondsPerDay, time = wall - dayStart;
        int hour = int(time / 3600), minute = int(time / 60 % 60), second = int(time % 60);
        if (hourLimit_ && !has(hourLimit_, hour)) {
            int next = nextBit(hourLimit_, hour + 1);
            wall = next < 0 ? dayStart + secondsPerDay : dayStart + next * 3600;
            continue;
        }
        int64_t hourStart = dayStart + hour * 3600;
        if (rule_.freq <= Frequency::minutely && minuteLimit_ && !has(minuteLimit_, minute)) {
            int next = nextBit(minuteLimit_, minute + 1);
            wall = next < 0 ? hourStart + 3600 : hourStart + next * 60;
            continue;
        }
        int64_t minuteStart = hourStart + minute * 60;
        if (rule_.freq == Frequency::secondly && secondLimit_ && !has(secondLimit_, second)) {
            int next = nextBit(secondLimit_, second + 1);
            wall = next < 0 ? minuteStart + 60 : minuteStart + next;
            continue;
        }
        return wall;
    }
    return std::nullopt;
}

bool CompiledRule::dayMatches(const Day& d) const {
    if (months_ && !has(months_, d.month)) return false;
    if ((monthDays_ | monthDaysFromEnd_) && !has(monthDays_, d.day) &&
        !has(monthDaysFromEnd_, d.monthLength - d.day + 1))
        return false;
    if (!yearDays_.empty() && !yearDays_[d.yearDay] &&
        !yearDaysFromEnd_[d.yearLength - d.yearDay + 1])
        return false;
    if (weekNos_ | weekNosFromEnd_) {
        WeekNumber week = weekNumberOf(d.number, rule_.weekStart);
        if (!has(weekNos_, week.week) && !has(weekNosFromEnd_, week.weeks - week.week + 1))
            return false;
    }
    if (!weekdays_ && numberedDays_.empty()) return true;
    if (has(weekdays_, d.weekday)) return true;
    int position = numberedInYear_ ? d.yearDay : d.day;
    int length = numberedInYear_ ? d.yearLength : d.monthLength;
    for (WeekdayNumber numbered : numberedDays_) {
        if (numbered.weekday != d.weekday) continue;
        if (numbered.ordinal > 0 ? (position - 1) / 7 + 1 == numbered.ordinal
                                 : (length - position) / 7 + 1 == -numbered.ordinal)
            return true;
    }
    return false;
}

void CompiledRule::addDays(int64_t from, int64_t to, std::vector<int64_t>& days,
                           uint64_t& steps) const {
    for (; from < to; ++steps) {
        CivilDate date = civilFromDays(from);
        int monthLength = daysInMonth(date.year, date.month);
        int64_t monthStart = from - date.day + 1;
        int64_t end = std::min(to, monthStart + monthLength);
        // The month's days from `from` to `end`, as bits; with BYMONTHDAY, only those it names.
        uint64_t candidates = ((uint64_t(1) << (end - monthStart + 1)) - 1) >> date.day << date.day;
        if (monthDays_ | monthDaysFromEnd_) {
            uint64_t named = monthDays_;
            for (int n = 1; n <= monthLength; ++n)
                if (has(monthDaysFromEnd_, n)) named |= uint64_t(1) << (monthLength + 1 - n);
            candidates &= named;
        }
        if (months_ && !has(months_, date.month)) candidates = 0;
        int weekday = weekdayOf(from);
        if (byMasks_) {
            // The weekdays as bits of the month's days: day n falls on the weekday of day 0 plus
            // n, so the week's seven bits, turned to start at day 0, repeat every seven.
            if (weekdays_) {
                int first = int(floorMod(weekday - date.day, 7));
                uint64_t week = ((weekdays_ >> first) | (weekdays_ << (7 - first))) & 0x7F;
                candidates &= week * 0x0102040810204081;
            }
            for (int day = nextBit(candidates, 0); day >= 0; day = nextBit(candidates, day + 1))
                days.push_back(monthStart + day - 1);
            from = end;
            continue;
        }
        int64_t yearStart = daysFromCivil(date.year, 1, 1);
        Day d{from,
              date.year,
              date.month,
              date.day,
              weekday,
              int(from - yearStart) + 1,
              daysInYear(date.year),
              monthLength};
        int firstDay = d.day, firstWeekday = d.weekday, firstYearDay = d.yearDay;
        for (int day = nextBit(candidates, 0); day >= 0; day = nextBit(candidates, day + 1)) {
            d.day = day;
            d.number = monthStart + day - 1;
            d.weekday = (firstWeekday + day - firstDay) % 7;
            d.yearDay = firstYearDay + day - firstDay;
            if (dayMatches(d)) days.push_back(d.number);
        }
        from = end;
    }
}

size_t CompiledRule::pick(size_t all, std::vector<size_t>& positions) const {
    positions.clear();
    if (rule_.bySetPos.empty()) return all;
    for (int position : rule_.bySetPos) {
        int64_t index = position > 0 ? position - 1 : int64_t(all) + position;
        if (index >= 0 && index < int64_t(all)) positions.push_back(size_t(index));
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions.size();
}

std::optional<int64_t> CompiledRule::instancesPerPeriod() const {
    if (partsOf(rule_) & ~steadyParts[int(rule_.freq)]) return std::nullopt;
    int64_t days = 1;
    if (rule_.freq == Frequency::yearly)
        days = (months_ ? __builtin_popcount(months_) : 12) * __builtin_popcount(monthDays_);
    else if (rule_.freq == Frequency::monthly)
        days = __builtin_popcount(monthDays_);
    else if (rule_.freq == Frequency::weekly)
        days = __builtin_popcount(weekdays_);
    std::vector<size_t> positions;
    return int64_t(pick(size_t(days) * timesPerDay(), positions));
}

// Whether a year has any instance: for a YEARLY or MONTHLY rule, any of its periods once BYSETPOS
// has picked; for the others, any day the parts allow.
bool CompiledRule::yearProduces(int64_t year, uint64_t& steps) const {
    size_t times = timesPerDay();
    bool monthly = rule_.freq == Frequency::monthly;
    int64_t from = daysFromCivil(year, 1, 1);
    std::vector<size_t> positions;
    for (int month = 1; month <= 12; ++month) {
        int64_t to = monthly ? from + daysInMonth(year, month) : daysFromCivil(year + 1, 1, 1);
        std::vector<int64_t> days;
        addDays(from, to, days, steps);
        size_t all = days.size() * times;
        if (rule_.freq < Frequency::monthly ? all > 0 : pick(all, positions) > 0) return true;
        if (!monthly) return false;
        from = to;
    }
    return false;
}

// Whether a year can have instances depends only on its kind: its first weekday, whether it and
// the year before are leap years.
bool CompiledRule::yearCanMatch(int64_t year, uint64_t& steps) {
    auto kindOf = [](int64_t y) {
        return weekdayOf(daysFromCivil(y, 1, 1)) * 4 + isLeapYear(y) * 2 + isLeapYear(y - 1);
    };
    auto known = [&](int64_t y) {
        int8_t& kind = yearKinds_[kindOf(y)];
        if (kind == 0) kind = yearProduces(y, steps) ? 1 : -1;
        return kind;
    };
    if (known(year) > 0) return true;
    // Every kind of year comes round within 400 years.
    bool any = false;
    for (int64_t y = year; y < year + 400 && !any; ++y)
        any = yearKinds_[kindOf(y)] > 0 || (yearKinds_[kindOf(y)] == 0 && known(y) > 0);
    noYearCanMatch_ = !any;
    return false;
}

}  // namespace ical
