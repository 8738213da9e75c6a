/*
 * Parses a POSIX TZ string into an offset east of UTC and, if the string names daylight time, its
 * two yearly changes. One Text cursor goes by reference through small parsers, each taking its
 * piece off the front, so they must run in the string's own order. A failed piece ends the whole
 * parse with nullopt, so the cursor is not rewound.
 */
#include "platform/linux/calendar/ical/zones/posix_tz.h"

#include <cctype>

namespace ical {

namespace {

// A reading position in the string.
struct Text {
    std::string_view rest;

    bool take(char c) {
        if (rest.empty() || rest.front() != c) return false;
        rest.remove_prefix(1);
        return true;
    }
    // The bound is tested at each digit, so a long run of digits cannot overflow the int. On
    // failure nothing is taken.
    std::optional<int> number(int largest) {
        int value = 0;
        size_t digits = 0;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) {
            value = value * 10 + (rest[digits] - '0');
            if (value > largest) return std::nullopt;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        rest.remove_prefix(digits);
        return value;
    }
};

// A zone abbreviation: three or more letters, or anything of letters, digits and signs in <>.
bool name(Text& text) {
    size_t length = 0;
    if (text.take('<')) {
        while (length < text.rest.size() &&
               (std::isalnum(static_cast<unsigned char>(text.rest[length])) ||
                text.rest[length] == '+' || text.rest[length] == '-'))
            ++length;
        // The length leaves out the brackets, so <+03> just reaches three. The end of the text is
        // tested before the character there is read.
        if (length < 3 || length >= text.rest.size() || text.rest[length] != '>') return false;
        text.rest.remove_prefix(length + 1);
        return true;
    }
    while (length < text.rest.size() && std::isalpha(static_cast<unsigned char>(text.rest[length])))
        ++length;
    text.rest.remove_prefix(length);
    return length >= 3;
}

// [+-]hh[:mm[:ss]] in seconds, hours up to largestHours.
std::optional<int32_t> duration(Text& text, int largestHours) {
    // A plus is taken and has no effect. The sign is kept apart from the hours so that -0:30 gives
    // -1800, though its hours are 0.
    int sign = text.take('-') ? -1 : (text.take('+'), 1);
    std::optional<int> hours = text.number(largestHours);
    if (!hours) return std::nullopt;
    int seconds = *hours * 3600;
    if (text.take(':')) {
        std::optional<int> minutes = text.number(59);
        if (!minutes) return std::nullopt;
        seconds += *minutes * 60;
        if (text.take(':')) {
            std::optional<int> rest = text.number(59);
            if (!rest) return std::nullopt;
            seconds += *rest;
        }
    }
    return sign * seconds;
}

// Jn (1 to 365, February 29 never counted), n (0 to 365, counted) or Mm.w.d.
std::optional<YearlyDay> date(Text& text) {
    if (text.take('J')) {
        std::optional<int> day = text.number(365);
        if (!day || *day < 1) return std::nullopt;
        // In a year without February 29: the same month and day every year.
        static constexpr int starts[] = {0,   31,  59,  90,  120, 151, 181,
                                         212, 243, 273, 304, 334, 365};
        // Day 60 passes 31 and 59 and stops at 90: month 3, day 60 - 59 = 1, so March 1 in leap
        // years too. The last entry, 365, ends the loop for the largest day.
        int month = 1;
        while (*day > starts[month])
            ++month;
        return YearlyDay{month, *day - starts[month - 1]};
    }
    if (text.take('M')) {
        std::optional<int> month = text.number(12);
        if (!month || *month < 1 || !text.take('.')) return std::nullopt;
        std::optional<int> week = text.number(5);
        if (!week || *week < 1 || !text.take('.')) return std::nullopt;
        std::optional<int> weekday = text.number(6);  // 0 Sunday
        if (!weekday) return std::nullopt;
        // Week 5 means the last such weekday, counted back from the month's end. Other weeks give
        // the first day the weekday can fall on: week 2 gives day 8.
        int day = *week == 5 ? -1 : 1 + 7 * (*week - 1);
        // Weekdays here count from Monday as 0, so Sunday turns from 0 into 6.
        return YearlyDay{*month, day, (*weekday + 6) % 7};
    }
    std::optional<int> day = text.number(365);
    if (!day) return std::nullopt;
    // Month 0 marks a day of the year counted from 0: day 59 is February 29 in a leap year, else
    // March 1.
    return YearlyDay{0, *day};
}

// A rule's date and time: 02:00 unless given.
std::optional<YearlyChange> change(Text& text, int32_t from, int32_t to) {
    std::optional<YearlyDay> day = date(text);
    if (!day) return std::nullopt;
    int32_t time = 2 * 3600;
    if (text.take('/')) {
        std::optional<int32_t> given = duration(text, 167);
        if (!given) return std::nullopt;
        time = *given;
    }
    return YearlyChange{*day, time, from, to};
}

}  // namespace

std::optional<PosixTz> parsePosixTz(std::string_view value) {
    Text text{value};
    if (!name(text)) return std::nullopt;
    // POSIX offsets count hours west of UTC.
    std::optional<int32_t> west = duration(text, 24);
    if (!west) return std::nullopt;
    // CET-1 reads as -3600 west, which is stored as 3600 east.
    PosixTz tz{-*west, {}};
    if (text.rest.empty()) return tz;
    if (!name(text)) return std::nullopt;
    // Daylight time is an hour ahead of standard time unless its own offset follows the name; a
    // comma there already begins the rules.
    int32_t daylight = tz.standard + 3600;
    if (!text.rest.empty() && text.rest.front() != ',') {
        std::optional<int32_t> given = duration(text, 24);
        if (!given) return std::nullopt;
        daylight = -*given;
    }
    // Without rules, the United States' since 2007, as the C library reads it.
    Text rules = text.rest.empty() ? Text{",M3.2.0,M11.1.0"} : text;
    // The default rules begin with a comma as well, so both sources are read the same way.
    if (!rules.take(',')) return std::nullopt;
    // Each change's time is on the clock in force before it. With CET-1CEST,M3.5.0,M10.5.0/3, the
    // start at 02:00 and the end at 03:00 both fall at 01:00 UTC.
    std::optional<YearlyChange> start = change(rules, tz.standard, daylight);
    if (!start || !rules.take(',')) return std::nullopt;
    std::optional<YearlyChange> end = change(rules, daylight, tz.standard);
    if (!end || !rules.rest.empty()) return std::nullopt;
    tz.changes = {*start, *end};
    return tz;
}

}  // namespace ical
