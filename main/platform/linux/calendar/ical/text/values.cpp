/*
 * Reads property values from text into wall-clock times, durations, offsets and unescaped strings.
 * A single value that does not fit its form gives an empty optional, while the list readers drop
 * such an item and go on with the rest. Date and time fields are read at fixed places, so
 * parseTime settles the length and separators before timeOf touches a digit. Wall times are plain
 * seconds with no zone applied; only the list readers fill in the TZID.
 */
#include "platform/linux/calendar/ical/text/values.h"

#include <algorithm>
#include <cstring>

#include "platform/linux/calendar/ical/civil.h"

namespace ical {

namespace {

// The number of `count` digits at `at`, or -1. Each digit is tested as its distance from '0':
// a byte before '0' is one far above 9, unsigned.
template <size_t count>
int64_t digits(std::string_view text, size_t at) {
    if (at + count > text.size()) return -1;
    int64_t value = 0;
    for (size_t i = at; i < at + count; ++i) {
        unsigned digit = unsigned(static_cast<unsigned char>(text[i])) - '0';
        if (digit > 9) return -1;
        value = value * 10 + digit;
    }
    return value;
}

// The fields of a date, then of a time, at their places in the text.
struct Layout {
    size_t year, month, day, hour, minute, second, length;
};

// The places in 20240131T093000 and in 2024-01-31T09:30:00; length leaves out a trailing Z.
constexpr Layout basic{0, 4, 6, 9, 11, 13, 15};
constexpr Layout extended{0, 5, 8, 11, 14, 17, 19};

// Relies on parseTime having checked the length and separators. For a date the time places are
// never read, as they lie past its end.
std::optional<TimeValue> timeOf(std::string_view text, const Layout& at, bool isDate) {
    int64_t year = digits<4>(text, at.year), month = digits<2>(text, at.month),
            day = digits<2>(text, at.day);
    // A field with a non-digit comes back as -1, so the lower bounds refuse it along with month 00
    // or year 0000.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    TimeValue value;
    value.isDate = isDate;
    value.wall = daysFromCivil(year, int(month), int(day)) * secondsPerDay;
    if (isDate) return value;
    int64_t hour = digits<2>(text, at.hour), minute = digits<2>(text, at.minute),
            second = digits<2>(text, at.second);
    // Hour 24 and second 60 are let through and carry over in the sum: 24:00:00 adds 86400
    // seconds, which is the next day's midnight.
    if (hour < 0 || hour > 24 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    value.wall += hour * 3600 + minute * 60 + second;
    // One character beyond the layout can only be the Z that parseTime checked: 16 is 15 + 1, and
    // 20 is 19 + 1.
    value.utc = text.size() == at.length + 1;
    return value;
}

// Each non-empty item of a comma-separated list, white space around it left out.
template <typename Each>
void forEachItem(std::string_view text, Each each) {
    size_t begin = 0;
    // The last item ends at the text's size, which puts begin one past it and stops the loop. An
    // empty text, or one ending in a comma, gives an empty last item that is skipped.
    while (begin <= text.size()) {
        size_t end = std::min(text.find(',', begin), text.size());
        std::string_view item = text.substr(begin, end - begin);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (!item.empty()) each(item);
        begin = end + 1;
    }
}

}  // namespace

std::optional<TimeValue> parseTime(std::string_view text) {
    // The length alone picks the form, which also keeps the fixed indexes below inside the text.
    switch (text.size()) {
        case 8:
            return timeOf(text, basic, true);
        case 10:
            if (text[4] != '-' || text[7] != '-') return std::nullopt;
            return timeOf(text, extended, true);
        case 16:
            if (text.back() != 'Z') return std::nullopt;
            [[fallthrough]];
        case 15:
            if (text[8] != 'T') return std::nullopt;
            return timeOf(text, basic, false);
        case 20:
            if (text.back() != 'Z') return std::nullopt;
            [[fallthrough]];
        case 19:
            if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
                text[16] != ':')
                return std::nullopt;
            return timeOf(text, extended, false);
        default:
            return std::nullopt;
    }
}

std::optional<Duration> parseDuration(std::string_view text) {
    Duration duration;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        duration.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() != 'P') return std::nullopt;
    text.remove_prefix(1);
    bool inTime = false;
    // Past this a length means nothing real; it also keeps the arithmetic within 64 bits.
    constexpr int64_t largest = int64_t(1) << 40;
    // -1 means no digits are waiting for a unit. That is how a unit without a number (PD), a
    // number without a unit (P5) and digits before the T (P5T) are told apart and refused.
    int64_t number = -1;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            number = std::max<int64_t>(number, 0);
            // Tested before the next digit is added, so number stays near 10 * 2^40 at most, and
            // even times 3600 it is far below 2^63.
            if (number > largest) return std::nullopt;
            number = number * 10 + (c - '0');
            continue;
        }
        if (c == 'T' && !inTime && number < 0) {
            inTime = true;
            continue;
        }
        if (number < 0) return std::nullopt;
        // Units add up in whatever order they come: P1D2W is 1 + 14 = 15 days. M is read as
        // minutes and only after the T, so P1M is refused.
        if (!inTime && c == 'W')
            duration.days += number * 7;
        else if (!inTime && c == 'D')
            duration.days += number;
        else if (inTime && c == 'H')
            duration.seconds += number * 3600;
        else if (inTime && c == 'M')
            duration.seconds += number * 60;
        else if (inTime && c == 'S')
            duration.seconds += number;
        else
            return std::nullopt;
        // Checked after each unit, so that a long run of repeated units cannot add up to an
        // overflow.
        if (duration.days > largest || duration.seconds > largest) return std::nullopt;
        number = -1;
    }
    if (number >= 0) return std::nullopt;
    return duration;
}

std::optional<int32_t> parseOffset(std::string_view text) {
    int sign = 1;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
    }
    // The sign is optional and already removed; a colon is not accepted, so +05:30 leaves five
    // characters and is refused.
    if (text.size() != 4 && text.size() != 6) return std::nullopt;
    int64_t hours = digits<2>(text, 0), minutes = digits<2>(text, 2);
    int64_t seconds = text.size() == 6 ? digits<2>(text, 4) : 0;
    if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59)
        return std::nullopt;
    // The sign covers the whole sum: -0330 is -(10800 + 1800) = -12600.
    return int32_t(sign * (hours * 3600 + minutes * 60 + seconds));
}

void parseTimes(std::string_view text, uint32_t tzid, std::vector<TimeValue>& times) {
    forEachItem(text, [&](std::string_view item) {
        if (std::optional<TimeValue> time = parseTime(item)) {
            // A trailing Z outweighs the list's TZID.
            time->tzid = time->utc ? 0 : tzid;
            times.push_back(*time);
        }
    });
}

void parseDatesOrPeriods(std::string_view text, uint32_t tzid, std::vector<DateOrPeriod>& dates) {
    forEachItem(text, [&](std::string_view item) {
        size_t slash = item.find('/');
        // Without a slash the count is npos, and the whole item is the start.
        std::optional<TimeValue> start = parseTime(item.substr(0, slash));
        if (!start) return;
        start->tzid = start->utc ? 0 : tzid;
        DateOrPeriod date{std::move(*start), std::nullopt, std::nullopt};
        if (slash != std::string_view::npos) {
            std::string_view rest = item.substr(slash + 1);
            // What follows the slash is tried as an end time first, then as a duration. When it is
            // neither, the whole item is dropped, its valid start too.
            if ((date.end = parseTime(rest))) {
                date.end->tzid = date.end->utc ? 0 : tzid;
            } else if (!(date.length = parseDuration(rest))) {
                return;
            }
        }
        dates.push_back(date);
    });
}

// Each escape turns two bytes into one, so the output never outgrows the input. No terminating NUL
// is written; the caller must use the returned length.
size_t unescapeTextInto(std::string_view text, char* out) {
    char* at = out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Most values have few escapes or none: what lies before the next is copied at once.
        size_t escape = std::min(text.find('\\', i), text.size());
        if (escape > i) std::memcpy(at, text.data() + i, escape - i);
        at += escape - i;
        // Moves i onto the character after the backslash, and the loop's own step then passes it.
        // A lone backslash at the end of the text is dropped.
        if ((i = escape) == text.size() || ++i == text.size()) break;
        switch (text[i]) {
            case 'n':
            case 'N':
                *at++ = '\n';
                break;
            case 't':
            case 'T':
                *at++ = '\t';
                break;
            case 'r':
            case 'R':
                *at++ = '\r';
                break;
            case 'b':
            case 'B':
                *at++ = '\b';
                break;
            case 'f':
            case 'F':
                *at++ = '\f';
                break;
            case ';':
            case ',':
            case '"':
            case '\\':
                *at++ = text[i];
                break;
            default:
                *at++ = ' ';
        }
    }
    return size_t(at - out);
}

std::string unescapeText(std::string_view text) {
    std::string result(text.size(), '\0');
    // The string starts at the largest size the result can have and is then cut to what was
    // written.
    result.resize(unescapeTextInto(text, result.data()));
    return result;
}

}  // namespace ical
