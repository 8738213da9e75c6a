// Wall times as the tests write them: YYYYMMDD or YYYYMMDDTHHMMSS (more year digits past 9999).
#pragma once

#include <cstdio>
#include <string>

#include "platform/linux/calendar/ical/civil.h"

using namespace ical;

// The year takes whatever stands before the last four digits of the date, so it may have any
// length, and "20270104T090000" splits into "2027" and "0104T090000". A date alone stops the
// second scan after month and day and leaves the time at midnight. At least four characters must
// precede the T.
inline int64_t wallOfText(const std::string& text) {
    long long year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    size_t date = text.find('T') == std::string::npos ? text.size() : text.find('T');
    std::sscanf(text.substr(0, date - 4).c_str(), "%lld", &year);
    std::sscanf(text.substr(date - 4).c_str(), "%2d%2dT%2d%2d%2d", &month, &day, &hour, &minute,
                &second);
    return wallSeconds({{year, month, day}, hour, minute, second});
}

// Undoes wallOfText; isDate drops the time of day, whatever it is.
inline std::string textOfWall(int64_t wall, bool isDate) {
    CivilTime time = civilOf(wall);
    char text[64];
    if (isDate)
        std::snprintf(text, sizeof text, "%04lld%02d%02d", (long long)time.date.year,
                      time.date.month, time.date.day);
    else
        std::snprintf(text, sizeof text, "%04lld%02d%02dT%02d%02d%02d", (long long)time.date.year,
                      time.date.month, time.date.day, time.hour, time.minute, time.second);
    return text;
}
