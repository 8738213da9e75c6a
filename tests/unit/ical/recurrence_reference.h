// A plain expansion to check the engine's against, for any year: every period from DTSTART's, every
// day of it tested against each part as RFC 5545 words it, every time of day listed, sorted, and
// BYSETPOS picked from the list. Slow, and meant to be obviously right.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/rules/recurrence.h"

using namespace ical;

namespace reference {

inline bool contains(const std::vector<int>& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// A value counted from the start (1, 2, ...) or from the end (-1, -2, ...) of `length` items.
inline bool listed(const std::vector<int>& values, int position, int length) {
    return contains(values, position) || contains(values, position - length - 1);
}

// The first day of week 1 of a year: the first week-start day whose week has four days in it.
inline int64_t weekOneStart(int64_t year, int weekStart) {
    int64_t jan1 = daysFromCivil(year, 1, 1);
    for (int64_t day = jan1 - 6; day <= jan1 + 6; ++day) {
        if (weekdayOf(day) != weekStart) continue;
        int inYear = 0;
        for (int64_t d = day; d < day + 7; ++d)
            inYear += civilFromDays(d).year == year;
        if (inYear >= 4) return day;
    }
    return jan1;
}

inline bool weekListed(const std::vector<int>& weeks, int64_t day, int weekStart) {
    int64_t start = day - ((weekdayOf(day) - weekStart + 7) % 7);
    int64_t year = civilFromDays(day).year;
    for (int64_t y : {year + 1, year, year - 1}) {
        int64_t first = weekOneStart(y, weekStart);
        if (start < first) continue;
        int64_t count = (weekOneStart(y + 1, weekStart) - first) / 7;
        return listed(weeks, int((start - first) / 7 + 1), int(count));
    }
    return false;
}

// Which of its weekday in the month (or the year) a day is, from the start and from the end.
inline std::pair<int, int> weekdayPlace(int64_t day, bool inYear) {
    auto same = [&](int64_t other) {
        CivilDate a = civilFromDays(day), b = civilFromDays(other);
        return a.year == b.year && (inYear || a.month == b.month);
    };
    int before = 0, after = 0;
    while (same(day - 7 * (before + 1)))
        ++before;
    while (same(day + 7 * (after + 1)))
        ++after;
    return {before + 1, -(after + 1)};
}

struct Rule {
    RecurrenceRule r;
    int hour, minute, second;
};

// The parts a rule leaves out, taken from DTSTART.
inline Rule withDefaults(RecurrenceRule r, int64_t start, bool isDate) {
    CivilTime t = civilOf(start);
    int weekday = weekdayOf(floorDiv(start, secondsPerDay));
    bool days =
        !r.byWeekNo.empty() || !r.byYearDay.empty() || !r.byMonthDay.empty() || !r.byDay.empty();
    if (r.freq == Frequency::yearly && !days) {
        if (r.byMonth.empty()) r.byMonth = {t.date.month};
        r.byMonthDay = {t.date.day};
    }
    if (r.freq == Frequency::yearly && !r.byWeekNo.empty() && r.byYearDay.empty() &&
        r.byMonthDay.empty() && r.byDay.empty())
        r.byDay = {{weekday, 0}};
    if (r.freq == Frequency::monthly && r.byMonthDay.empty() && r.byDay.empty())
        r.byMonthDay = {t.date.day};
    if (r.freq == Frequency::weekly && r.byDay.empty()) r.byDay = {{weekday, 0}};
    if (isDate) r.byHour = r.byMinute = r.bySecond = {0};
    return {r, t.hour, t.minute, t.second};
}

inline bool dayAllowed(const Rule& rule, int64_t day) {
    const RecurrenceRule& r = rule.r;
    CivilDate date = civilFromDays(day);
    if (!r.byMonth.empty() && !contains(r.byMonth, date.month)) return false;
    if (!r.byMonthDay.empty() &&
        !listed(r.byMonthDay, date.day, daysInMonth(date.year, date.month)))
        return false;
    int yearDay = int(day - daysFromCivil(date.year, 1, 1)) + 1;
    if (!r.byYearDay.empty() && !listed(r.byYearDay, yearDay, daysInYear(date.year))) return false;
    if (!r.byWeekNo.empty() && !weekListed(r.byWeekNo, day, r.weekStart)) return false;
    if (r.byDay.empty()) return true;
    bool inYear = r.freq == Frequency::yearly && r.byMonth.empty();
    for (WeekdayNumber d : r.byDay) {
        if (d.weekday != weekdayOf(day)) continue;
        if (d.ordinal == 0) return true;
        auto [fromStart, fromEnd] = weekdayPlace(day, inYear);
        if (d.ordinal == fromStart || d.ordinal == fromEnd) return true;
    }
    return false;
}

// The times of day of one day, for a rule of days or longer periods.
inline std::vector<int64_t> timesOfDay(const Rule& rule) {
    const RecurrenceRule& r = rule.r;
    std::vector<int> hours = r.byHour.empty() ? std::vector<int>{rule.hour} : r.byHour;
    std::vector<int> minutes = r.byMinute.empty() ? std::vector<int>{rule.minute} : r.byMinute;
    std::vector<int> seconds = r.bySecond.empty() ? std::vector<int>{rule.second} : r.bySecond;
    std::vector<int64_t> out;
    for (int h : hours)
        for (int m : minutes)
            for (int s : seconds)
                out.push_back(h * 3600 + m * 60 + s);
    std::sort(out.begin(), out.end());
    return out;
}

inline bool timeAllowed(const RecurrenceRule& r, int64_t wall) {
    CivilTime t = civilOf(wall);
    return (r.byHour.empty() || contains(r.byHour, t.hour)) &&
           (r.byMinute.empty() || contains(r.byMinute, t.minute)) &&
           (r.bySecond.empty() || contains(r.bySecond, t.second));
}

// The instances of the period that starts at `start` (wall seconds) and ends before `end`.
inline std::vector<int64_t> periodInstances(const Rule& rule, int64_t start, int64_t end) {
    const RecurrenceRule& r = rule.r;
    std::vector<int64_t> out;
    if (r.freq >= Frequency::daily) {
        for (int64_t day = start / secondsPerDay; day < end / secondsPerDay; ++day)
            if (dayAllowed(rule, day))
                for (int64_t time : timesOfDay(rule))
                    out.push_back(day * secondsPerDay + time);
    } else if (dayAllowed(rule, floorDiv(start, secondsPerDay))) {
        // Finer periods expand to the times finer than themselves, and are limited by the others.
        std::vector<int> minutes{0}, seconds{0};
        if (r.freq == Frequency::hourly)
            minutes = r.byMinute.empty() ? std::vector<int>{rule.minute} : r.byMinute;
        if (r.freq != Frequency::secondly)
            seconds = r.bySecond.empty() ? std::vector<int>{rule.second} : r.bySecond;
        RecurrenceRule limits = r;
        if (r.freq == Frequency::hourly) limits.byMinute.clear();
        if (r.freq != Frequency::secondly) limits.bySecond.clear();
        for (int m : minutes)
            for (int s : seconds)
                if (timeAllowed(limits, start + m * 60 + s)) out.push_back(start + m * 60 + s);
    }
    if (r.bySetPos.empty()) return out;
    std::vector<int64_t> picked;
    for (size_t i = 0; i < out.size(); ++i)
        if (listed(r.bySetPos, int(i + 1), int(out.size()))) picked.push_back(out[i]);
    return picked;
}

// The start of the n-th period after the one holding `start`, and the end of that period.
inline std::pair<int64_t, int64_t> period(const Rule& rule, int64_t start, int64_t n) {
    CivilTime t = civilOf(start);
    int64_t day = floorDiv(start, secondsPerDay);
    switch (rule.r.freq) {
        case Frequency::yearly:
            return {daysFromCivil(t.date.year + n, 1, 1) * secondsPerDay,
                    daysFromCivil(t.date.year + n + 1, 1, 1) * secondsPerDay};
        case Frequency::monthly: {
            int64_t month = t.date.year * 12 + t.date.month - 1 + n;
            int64_t first = daysFromCivil(floorDiv(month, 12), int(floorMod(month, 12)) + 1, 1);
            int64_t next =
                daysFromCivil(floorDiv(month + 1, 12), int(floorMod(month + 1, 12)) + 1, 1);
            return {first * secondsPerDay, next * secondsPerDay};
        }
        case Frequency::weekly: {
            int64_t first = day - (weekdayOf(day) - rule.r.weekStart + 7) % 7 + 7 * n;
            return {first * secondsPerDay, (first + 7) * secondsPerDay};
        }
        case Frequency::daily:
            return {(day + n) * secondsPerDay, (day + n + 1) * secondsPerDay};
        case Frequency::hourly: {
            int64_t first = floorDiv(start, 3600) * 3600 + n * 3600;
            return {first, first + 3600};
        }
        case Frequency::minutely: {
            int64_t first = floorDiv(start, 60) * 60 + n * 60;
            return {first, first + 60};
        }
        case Frequency::secondly:
            return {start + n, start + n + 1};
    }
    return {start, start};
}

struct Result {
    std::vector<int64_t> instances;
    int64_t reached;  // the list holds every instance before this wall time
};

// DTSTART, then the rule's instances after it, up to `limit` of them or `periods` periods walked.
inline Result expand(const RecurrenceRule& parsed, int64_t start, bool isDate, size_t limit,
                     int64_t periods) {
    Rule rule = withDefaults(parsed, start, isDate);
    Result result{{start}, start};
    if (isDate && parsed.freq < Frequency::daily) return {{start}, INT64_MAX};
    std::optional<int64_t> until;
    if (parsed.until && !parsed.until->isUtc)
        until = parsed.until->wall + (parsed.until->isDate && !isDate ? 86399 : 0);
    for (int64_t n = 0; n < periods; ++n) {
        auto [from, to] = period(rule, start, n * parsed.interval);
        for (int64_t instance : periodInstances(rule, from, to)) {
            if (instance <= start) continue;
            bool counted = parsed.count && int64_t(result.instances.size()) >= *parsed.count;
            if ((until && instance > *until) || counted || result.instances.size() >= limit) {
                result.reached = INT64_MAX;
                if (result.instances.size() >= limit) result.reached = instance;
                return result;
            }
            result.instances.push_back(instance);
        }
        result.reached = to;
    }
    return result;
}

}  // namespace reference
