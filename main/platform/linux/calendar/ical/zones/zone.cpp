#include "platform/linux/calendar/ical/zones/zone.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/thread_held.h"
#include "platform/linux/calendar/ical/zones/zone_table.h"

namespace ical {

namespace {

// Times this far from 1970 (about 140 million years) are read as if at that bound, which keeps
// every sum below well inside 64 bits.
constexpr int64_t farthest = int64_t(1) << 52;

int64_t bounded(int64_t seconds) {
    return std::clamp(seconds, -farthest, farthest);
}

int64_t yearOf(int64_t seconds) {
    return civilFromDays(floorDiv(seconds, secondsPerDay)).year;
}

// Numbers zones for the windows threads keep.
std::atomic<uint64_t> zones;

// Changes are looked at within this much of a wall-clock time: no offset reaches further.
constexpr int64_t reach = 3 * secondsPerDay;

// An offset of a zone's table and the span of times it holds over. Each thread keeps the last of
// each kind of look-up: a series' times fall in one span, mostly, and a look-up is a search.
struct Step {
    uint64_t zone = 0;  // its id; 0 none
    int64_t from = 0, to = 0;
    int32_t offset = 0;
};

// The offset of zone's step of ascending `starts` that holds `at` (before the first, `initial`),
// a step ending by `end`: from `last`, the thread's last look-up of its kind, while that holds
// `at`, else searched and kept there.
int32_t stepOffset(Step& last, uint64_t zone, const std::vector<int64_t>& starts,
                   const std::vector<int32_t>& after, int32_t initial, int64_t at, int64_t end) {
    if (last.zone == zone && at >= last.from && at < last.to) return last.offset;
    size_t i = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin();
    last = {zone, i == 0 ? INT64_MIN : starts[i - 1],
            i == starts.size() ? end : std::min(starts[i], end), i == 0 ? initial : after[i - 1]};
    return last.offset;
}

}  // namespace

int64_t daysOf(const YearlyDay& day, int64_t year) {
    if (day.month == 0) return daysFromCivil(year, 1, 1) + day.day;
    int date = day.day > 0 ? day.day : daysInMonth(year, day.month) + 1 + day.day;
    int64_t days = daysFromCivil(year, day.month, date);
    if (day.weekday < 0) return days;
    int weekday = weekdayOf(days);
    if (day.day > 0) return days + (day.weekday - weekday + 7) % 7;
    return days - (weekday - day.weekday + 7) % 7;
}

Zone::Zone(int32_t initial, const std::vector<ZoneChange>& changes,
           std::vector<YearlyChange> yearly, int64_t tailFrom)
    : initial_(initial), yearly_(std::move(yearly)), tailFrom_(tailFrom), id_(++zones) {
    int32_t before = initial;
    int64_t latest = INT64_MIN;
    for (const ZoneChange& change : changes) {
        if (change.after == before) continue;
        latest = std::max(latest, change.utc + std::max(before, change.after));
        utc_.push_back(change.utc);
        after_.push_back(change.after);
        wallFrom_.push_back(latest);
        before = change.after;
    }
}

size_t Zone::size() const {
    return sizeof(Zone) + utc_.size() * (2 * sizeof(int64_t) + sizeof(int32_t)) +
           yearly_.size() * sizeof(YearlyChange);
}

int32_t Zone::finalOffset() const {
    return after_.empty() ? initial_ : after_.back();
}

int32_t Zone::tableOffsetAt(int64_t utc) const {
    size_t i = std::upper_bound(utc_.begin(), utc_.end(), utc) - utc_.begin();
    return i == 0 ? initial_ : after_[i - 1];
}

// Each thread keeps the last window it computed: a series' instances fall in the same years.
const Zone::Window& Zone::window(int64_t year) const {
    Window& last = *threadHeld<Window>();
    if (last.zone == id_ && last.year == year) return last;
    last.zone = id_;
    last.year = year;
    size_t n = 0;
    int64_t first = year - windowBefore;
    for (int64_t y = first; y < first + int64_t(windowYears); ++y) {
        for (size_t r = 0; r < yearly_.size(); ++r) {
            const YearlyChange& rule = yearly_[r];
            int64_t utc = daysOf(rule.day, y) * secondsPerDay + rule.time - rule.from;
            int64_t order = (y - first) * int64_t(yearly_.size()) + int64_t(r);
            if (utc > tailFrom_) last.changes[n++] = {utc, order, rule.to};
        }
    }
    std::sort(last.changes.begin(), last.changes.begin() + n,
              [](const Instance& a, const Instance& b) {
                  return a.utc != b.utc ? a.utc < b.utc : a.order < b.order;
              });
    // Of changes at the same instant the last holds (a rule's end and the next year's start meet
    // where daylight time lasts all year).
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (kept > 0 && last.changes[kept - 1].utc == last.changes[i].utc) --kept;
        last.changes[kept++] = last.changes[i];
    }
    last.size = kept;
    return last;
}

int32_t Zone::offsetAt(int64_t utc) const {
    utc = bounded(utc);
    if (yearly_.empty() || utc <= tailFrom_) {
        thread_local Step last;
        return stepOffset(last, id_, utc_, after_, initial_, utc,
                          yearly_.empty() ? INT64_MAX : tailFrom_ + 1);
    }
    // Each rule changes once a year, within a week of its year's ends.
    const Window& changes = window(yearOf(utc));
    int32_t offset = finalOffset();
    for (size_t i = 0; i < changes.size && changes.changes[i].utc <= utc; ++i)
        offset = changes.changes[i].to;
    return offset;
}

int64_t Zone::utcFromWall(int64_t wall) const {
    wall = bounded(wall);
    if (yearly_.empty() || wall < tailFrom_ - reach) {
        thread_local Step last;
        return wall - stepOffset(last, id_, wallFrom_, after_, initial_, wall,
                                 yearly_.empty() ? INT64_MAX : tailFrom_ - reach);
    }
    // Near the end of the table and past it: the offset a few days before, then the changes
    // within reach, in order, each taking effect from its wall-clock time on.
    int64_t from = wall - reach;
    const Window& window = this->window(yearOf(wall));
    const Instance* changes = window.changes.data();
    size_t n = window.size, next = 0;
    int32_t offset = tableOffsetAt(from);
    for (; next < n && changes[next].utc <= from; ++next)
        offset = changes[next].to;
    int32_t before = offset;
    int64_t latest = INT64_MIN;
    auto take = [&](int64_t utc, int32_t to) {
        latest = std::max(latest, utc + std::max(before, to));
        before = to;
        if (latest > wall) return false;
        offset = to;
        return true;
    };
    for (size_t i = std::upper_bound(utc_.begin(), utc_.end(), from) - utc_.begin();
         i < utc_.size(); ++i)
        if (!take(utc_[i], after_[i])) return wall - offset;
    for (; next < n && changes[next].utc <= wall + reach; ++next)
        if (!take(changes[next].utc, changes[next].to)) break;
    return wall - offset;
}

bool Zone::changesAfter(int64_t utc) const {
    return !yearly_.empty() || (!utc_.empty() && utc_.back() > utc);
}

bool offsetChangesAfter(const Zone& zone, int64_t utcSeconds) {
    return zone.changesAfter(utcSeconds);
}

int64_t utcFromWall(const Zone& zone, int64_t wallSeconds) {
    return zone.utcFromWall(wallSeconds);
}

int32_t offsetAtUtc(const Zone& zone, int64_t utcSeconds) {
    return zone.offsetAt(utcSeconds);
}

}  // namespace ical
