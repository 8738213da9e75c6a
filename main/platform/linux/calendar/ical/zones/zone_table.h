// What a zone is made of: the changes it lists, and past the last of them the yearly rules that go
// on for good (a TZif file's POSIX rule, a VTIMEZONE's rules without end), which cost nothing per
// year: each reading computes the few changes around its own time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/linux/calendar/ical/limits.h"

#include "platform/linux/calendar/ical/zones/zone.h"

namespace ical {

// Offsets beyond a day and two hours are no zone's (TZif's and POSIX's own bounds): conversions
// rely on it to look only at the changes within a few days of a time.
constexpr int32_t largestOffset = 26 * 3600;

// A day of each year: in a month, a date (day counted from the month's end when negative), or
// with a weekday (0 Monday) the first such weekday on or after that date (on or before it when
// counted from the end). Month 0: the zero-based day of the year, leap days counted.
struct YearlyDay {
    int month;
    int day;
    int weekday = -1;
};

int64_t daysOf(const YearlyDay& day, int64_t year);

// A change that happens each year at a wall-clock time of the offset before it.
struct YearlyChange {
    YearlyDay day;
    int64_t time;  // seconds after the day's midnight; may be negative or past a day
    int32_t from;  // the offset its time is read in
    int32_t to;
};

// A tailFrom for rules that hold at every time.
constexpr int64_t beforeAllTime = -(int64_t(1) << 60);

// One change: from utc on, the offset is `after`.
struct ZoneChange {
    int64_t utc;
    int32_t after;
};

// The years of the rules' changes a conversion looks at: three before its own to two after, which
// hold the latest change before any time of the year and every change within days of it.
constexpr int64_t windowBefore = 3;
constexpr size_t windowYears = 6;

class Zone {
  public:
    // changes in ascending order of time; the yearly rules apply after tailFrom only.
    Zone(int32_t initial, const std::vector<ZoneChange>& changes,
         std::vector<YearlyChange> yearly = {}, int64_t tailFrom = 0);

    int32_t offsetAt(int64_t utc) const;
    int64_t utcFromWall(int64_t wall) const;
    bool changesAfter(int64_t utc) const;
    // About the memory it takes, in bytes.
    size_t size() const;

    // A change of the rules: its instant, its place among changes at the same instant, the offset.
    struct Instance {
        int64_t utc;
        int64_t order;
        int32_t to;
    };
    // The rules' changes after tailFrom_ in the years around a year, ascending; each thread keeps
    // the last it computed.
    struct Window {
        uint64_t zone = 0;  // the id of the zone they are of; 0 none
        int64_t year = 0;
        size_t size = 0;
        std::array<Instance, windowYears * yearlyRuleCap> changes;
    };

  private:
    const Window& window(int64_t year) const;
    int32_t tableOffsetAt(int64_t utc) const;
    int32_t finalOffset() const;

    int32_t initial_;
    std::vector<int64_t> utc_;
    std::vector<int32_t> after_;
    // The wall-clock time from which each change's offset holds (never decreasing): in a gap, the
    // offset before it; in a repeated hour, the first occurrence.
    std::vector<int64_t> wallFrom_;
    std::vector<YearlyChange> yearly_;
    int64_t tailFrom_;
    uint64_t id_;
};

}  // namespace ical
