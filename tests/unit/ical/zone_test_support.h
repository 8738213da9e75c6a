// The C library's reading of a zone, to check ours against.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <sstream>
#include <string>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/zones/zone.h"

using namespace ical;

inline int64_t at(int64_t year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return wallSeconds({{year, month, day}, hour, minute, second});
}

// The C library's reading of TZ, set for the life of one object.
class CLibraryZone {
  public:
    explicit CLibraryZone(const std::string& tz) {
        setenv("TZ", tz.c_str(), 1);
        tzset();
    }
    ~CLibraryZone() {
        unsetenv("TZ");
        tzset();
    }
    int32_t offsetAt(int64_t utc) const {
        time_t t = utc;
        struct tm fields;
        localtime_r(&t, &fields);
        return int32_t(fields.tm_gmtoff);
    }
};

// Checks zone against the C library every few days from first to last, and at each change it
// finds there (the instant from which a new offset holds): offsets on either side, and wall-clock
// times around it read as RFC 5545 says (in a gap the offset before it, in a repeated hour the
// first occurrence). Returns the first disagreement, or empty.
inline std::string disagreement(const Zone& zone, const CLibraryZone& expected, int64_t first,
                                int64_t last) {
    std::ostringstream out;
    auto offsetsAgree = [&](int64_t t) {
        if (offsetAtUtc(zone, t) == expected.offsetAt(t)) return true;
        out << "offset at " << t << ": " << offsetAtUtc(zone, t) << " != " << expected.offsetAt(t);
        return false;
    };
    auto wallAgrees = [&](int64_t wall, int64_t utc) {
        if (utcFromWall(zone, wall) == utc) return true;
        out << "wall " << wall << ": " << utcFromWall(zone, wall) << " != " << utc;
        return false;
    };
    constexpr int64_t step = 7 * secondsPerDay;
    int32_t previous = expected.offsetAt(first);
    for (int64_t t = first; t <= last; t += step) {
        if (!offsetsAgree(t)) return out.str();
        int32_t offset = expected.offsetAt(t);
        if (offset == previous) continue;
        int64_t low = t - step, high = t;  // the offset was previous at low, and is not at high
        while (high - low > 1) {
            int64_t middle = low + (high - low) / 2;
            (expected.offsetAt(middle) == previous ? low : high) = middle;
        }
        int32_t before = previous, after = expected.offsetAt(high);
        previous = offset;
        if (!offsetsAgree(high - 1) || !offsetsAgree(high)) return out.str();
        int64_t lower = high + std::min(before, after), upper = high + std::max(before, after);
        int64_t middle = lower + (upper - lower) / 2;
        if (!wallAgrees(lower - 1, lower - 1 - before) || !wallAgrees(lower, lower - before) ||
            !wallAgrees(middle, middle - before) || !wallAgrees(upper - 1, upper - 1 - before) ||
            !wallAgrees(upper, upper - after))
            return out.str() + " at the change at " + std::to_string(high);
    }
    return {};
}
