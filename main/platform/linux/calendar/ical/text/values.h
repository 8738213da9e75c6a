// The values of the properties the store reads, from their text (RFC 5545 3.3).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ical {

// A DATE or DATE-TIME as written: its wall clock (a date at its midnight), and how it is meant.
struct TimeValue {
    int64_t wall = 0;
    bool isDate = false;
    bool utc = false;
    uint32_t tzid = 0;  // its TZID parameter in its calendar's list of them (1 the first); 0 none
};

// A DURATION: weeks and days are nominal (they follow the wall clock), the rest is exact.
struct Duration {
    int64_t days = 0;  // weeks included
    int64_t seconds = 0;
    bool negative = false;
};

// An RDATE value: a start, with the end or length of a PERIOD.
struct DateOrPeriod {
    TimeValue start;
    std::optional<TimeValue> end;
    std::optional<Duration> length;
};

// YYYYMMDD, YYYYMMDDTHHMMSS, either with a trailing Z, and the same with - and : between the
// fields; nothing for any other text. The TZID is not set here.
std::optional<TimeValue> parseTime(std::string_view text);

std::optional<Duration> parseDuration(std::string_view text);

// A UTC offset (+HHMM or +HHMMSS) in seconds.
std::optional<int32_t> parseOffset(std::string_view text);

// The values of a comma-separated list that parse, each with the TZID given, added to a list.
void parseTimes(std::string_view text, uint32_t tzid, std::vector<TimeValue>& times);
void parseDatesOrPeriods(std::string_view text, uint32_t tzid, std::vector<DateOrPeriod>& dates);

// A TEXT value with its escapes read: \n and \N a line feed, \t \r \b \f their characters, \\ \;
// \, and \" the character itself, a backslash before anything else a space.
std::string unescapeText(std::string_view text);
// The same written to out, which has room for text.size() bytes (it never grows): its length.
size_t unescapeTextInto(std::string_view text, char* out);

}  // namespace ical
