// The RRULE value: NAME=VALUE parts separated by semicolons, names in any case. Empty parts (a
// trailing semicolon) and X- parts are passed over; a part this expansion cannot follow, a value
// out of range, a name twice, or a combination that RFC 5545 forbids and libical refuses makes
// the whole rule unusable, as libical has it, so the series keeps its own start alone.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/rules/recurrence.h"
#include "platform/linux/calendar/ical/text/text.h"

namespace ical {

namespace {

// A signed decimal number, saturated far beyond any value a part allows.
std::optional<int64_t> numberOf(std::string_view text) {
    // The sign is read before it is cut off, so "-5" gives -5, "+5" gives 5, and a lone "-" leaves
    // empty text and gives nothing.
    bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Clamping at every digit keeps value * 10 + 9 far inside 64 bits however long the digits
        // run. COUNT has no upper check in parsePart, so a huge one is stored as 2^40.
        value = std::min<int64_t>(value * 10 + (c - '0'), int64_t(1) << 40);
    }
    return negative ? -value : value;
}

std::optional<int> weekdayOf(std::string_view text) {
    // The index is the result, so the order must stay Monday first, as WeekdayNumber and weekStart
    // count.
    static constexpr std::string_view names[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    for (int day = 0; day < 7; ++day)
        if (sameName(text, names[day])) return day;
    return std::nullopt;
}

template <typename Item, typename ParseItem>
bool parseList(std::string_view text, std::vector<Item>& out, ParseItem parseItem) {
    while (true) {
        // Without a comma, substr(0, npos) takes the rest of the text as the last item. An empty
        // item, as in "1,,2" or after a trailing comma, still goes to parseItem, and both parsers
        // in use refuse it.
        size_t comma = text.find(',');
        std::optional<Item> item = parseItem(trimmed(text.substr(0, comma)));
        // Items read before the bad one stay in `out`; that does no harm because
        // parseRecurrenceRule then drops the whole rule.
        if (!item) return false;
        out.push_back(*item);
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

// Numbers from low to high; with `signedRange`, their negatives too, and never 0.
bool parseNumbers(std::string_view text, std::vector<int>& out, int low, int high,
                  bool signedRange) {
    bool ok = parseList(text, out, [&](std::string_view item) -> std::optional<int> {
        std::optional<int64_t> n = numberOf(item);
        if (!n) return std::nullopt;
        // The range is tested on the 64-bit number, before the narrowing to int, so a huge value
        // cannot wrap round into range.
        bool inRange = *n >= low && *n <= high;
        // Here `low` is not used: with a high of 31, -31 to -1 and 1 to 31 pass.
        if (signedRange) inRange = *n != 0 && *n >= -high && *n <= high;
        return inRange ? std::optional<int>(int(*n)) : std::nullopt;
    });
    // unique() removes only neighbours, so the sort must come first: "15,-1,15" becomes -1, 15.
    // This gives the ascending lists without repeats that RecurrenceRule promises.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return ok;
}

bool parseWeekdays(std::string_view text, std::vector<WeekdayNumber>& out) {
    bool ok = parseList(text, out, [](std::string_view item) -> std::optional<WeekdayNumber> {
        if (item.size() < 2) return std::nullopt;
        // The weekday is the last two characters and whatever stands before it is the ordinal:
        // "-1FR" gives weekday 4, ordinal -1. The size test above keeps the subtraction from
        // wrapping below zero.
        std::optional<int> weekday = weekdayOf(item.substr(item.size() - 2));
        if (!weekday) return std::nullopt;
        std::string_view ordinal = item.substr(0, item.size() - 2);
        if (ordinal.empty()) return WeekdayNumber{*weekday, 0};
        std::optional<int64_t> n = numberOf(ordinal);
        // A written 0 is refused, since ordinal 0 stands for "every one". The bound is a year's,
        // at most 53 of one weekday; the tighter one for a month waits for followable(), because
        // FREQ may come after BYDAY.
        if (!n || *n == 0 || *n < -53 || *n > 53) return std::nullopt;
        return WeekdayNumber{*weekday, int(*n)};
    });
    // `order` and `same` look at the same two fields, so equal entries end up side by side for
    // unique(). "1MO,FR,MO" is stored as MO, FR, 1MO.
    auto order = [](WeekdayNumber a, WeekdayNumber b) {
        return a.ordinal != b.ordinal ? a.ordinal < b.ordinal : a.weekday < b.weekday;
    };
    auto same = [](WeekdayNumber a, WeekdayNumber b) {
        return a.ordinal == b.ordinal && a.weekday == b.weekday;
    };
    std::sort(out.begin(), out.end(), order);
    out.erase(std::unique(out.begin(), out.end(), same), out.end());
    return ok;
}

bool digitsAt(std::string_view text, size_t at, size_t count, int& value) {
    if (at + count > text.size()) return false;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, value);
    // from_chars stops quietly at the first character it cannot use, so "20a4" would read as 20;
    // requiring the end to be reached refuses it.
    return error == std::errc() && end == text.data() + at + count;
}

// YYYYMMDD, YYYYMMDDTHHMMSS or YYYYMMDDTHHMMSSZ.
std::optional<RuleUntil> parseUntil(std::string_view text) {
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 4, 2, month) || !digitsAt(text, 6, 2, day))
        return std::nullopt;
    // The length alone tells the forms apart: 8 is a date, 15 a floating time, 16 with a final Z a
    // UTC time.
    bool isDate = text.size() == 8;
    bool isUtc = text.size() == 16 && (text[15] == 'Z' || text[15] == 'z');
    if (!isDate) {
        if ((text.size() != 15 && !isUtc) || (text[8] != 'T' && text[8] != 't') ||
            !digitsAt(text, 9, 2, hour) || !digitsAt(text, 11, 2, minute) ||
            !digitsAt(text, 13, 2, second))
            return std::nullopt;
    }
    // The month is tested before the day, so daysInMonth is only asked about months 1 to 12.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    return RuleUntil{wallSeconds({{year, month, day}, hour, minute, second}), isDate, isUtc};
}

std::optional<Frequency> frequencyOf(std::string_view text) {
    // The index is cast to Frequency below, so this order must match the enum's.
    static constexpr std::string_view names[] = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY",
                                                 "WEEKLY",   "MONTHLY",  "YEARLY"};
    for (int f = 0; f < 7; ++f)
        if (sameName(text, names[f])) return Frequency(f);
    return std::nullopt;
}

// The parts of a rule by name; each may be given once.
enum class PartName {
    // Each value is also a bit position in the `seen` mask of parseRecurrenceRule, so the enum
    // must not outgrow the bits of an unsigned.
    freq,
    interval,
    count,
    until,
    wkst,
    bySecond,
    byMinute,
    byHour,
    byDay,
    byMonthDay,
    byYearDay,
    byWeekNo,
    byMonth,
    bySetPos,
    rscale,
    skip,
    extension,  // an X- name, which may be given once too
    unknown,
};

PartName partNameOf(std::string_view name) {
    static constexpr std::pair<std::string_view, PartName> names[] = {
        {"FREQ", PartName::freq},           {"INTERVAL", PartName::interval},
        {"COUNT", PartName::count},         {"UNTIL", PartName::until},
        {"WKST", PartName::wkst},           {"BYSECOND", PartName::bySecond},
        {"BYMINUTE", PartName::byMinute},   {"BYHOUR", PartName::byHour},
        {"BYDAY", PartName::byDay},         {"BYMONTHDAY", PartName::byMonthDay},
        {"BYYEARDAY", PartName::byYearDay}, {"BYWEEKNO", PartName::byWeekNo},
        {"BYMONTH", PartName::byMonth},     {"BYSETPOS", PartName::bySetPos},
        {"RSCALE", PartName::rscale},       {"SKIP", PartName::skip},
    };
    for (const auto& [text, part] : names)
        if (sameName(name, text)) return part;
    // A bare "X-" names no extension and falls through to unknown, which refuses the rule.
    if (name.size() > 2 && sameName(name.substr(0, 2), "X-")) return PartName::extension;
    return PartName::unknown;
}

// One NAME=VALUE part into the rule; false when the rule cannot be followed.
bool parsePart(PartName name, std::string_view value, RecurrenceRule& rule, bool& hasFreq) {
    switch (name) {
        case PartName::freq: {
            std::optional<Frequency> freq = frequencyOf(value);
            // The rule's freq defaults to daily, so only hasFreq can tell a given FREQ from a
            // missing one.
            if (freq) rule.freq = *freq, hasFreq = true;
            return bool(freq);
        }
        case PartName::interval: {
            std::optional<int64_t> n = numberOf(value);
            if (!n || *n < 1 || *n > ruleIntervalCap) return false;
            rule.interval = *n;
            return true;
        }
        case PartName::count: {
            std::optional<int64_t> n = numberOf(value);
            if (n && *n >= 1) rule.count = *n;
            return n && *n >= 1;
        }
        case PartName::until:
            return bool(rule.until = parseUntil(value));
        case PartName::wkst: {
            std::optional<int> day = weekdayOf(value);
            if (day) rule.weekStart = *day;
            return bool(day);
        }
        // A leap second is no wall-clock time: it is passed over.
        case PartName::bySecond: {
            bool ok = parseNumbers(value, rule.bySecond, 0, 60, false);
            // The list is sorted and 60 is its highest allowed value, so it can only be last.
            // BYSECOND=60 alone leaves the list empty, which would read as no BYSECOND at all, so
            // the rule is refused instead.
            if (!rule.bySecond.empty() && rule.bySecond.back() == 60) rule.bySecond.pop_back();
            return ok && !rule.bySecond.empty();
        }
        case PartName::byMinute:
            return parseNumbers(value, rule.byMinute, 0, 59, false);
        case PartName::byHour:
            return parseNumbers(value, rule.byHour, 0, 23, false);
        case PartName::byDay:
            return parseWeekdays(value, rule.byDay);
        case PartName::byMonthDay:
            return parseNumbers(value, rule.byMonthDay, 1, 31, true);
        case PartName::byYearDay:
            return parseNumbers(value, rule.byYearDay, 1, 366, true);
        case PartName::byWeekNo:
            return parseNumbers(value, rule.byWeekNo, 1, 53, true);
        case PartName::byMonth:
            return parseNumbers(value, rule.byMonth, 1, 12, false);
        case PartName::bySetPos:
            return parseNumbers(value, rule.bySetPos, 1, 366, true);
        // Other calendar scales are not followed; the Gregorian one is this expansion's own.
        case PartName::rscale:
            return sameName(value, "GREGORIAN");
        case PartName::skip:
            return sameName(value, "OMIT");
        case PartName::extension:
            return true;
        case PartName::unknown:
            break;
    }
    return false;
}

// The combinations RFC 5545 forbids, which libical refuses too.
bool followable(const RecurrenceRule& rule) {
    bool numbered = std::any_of(rule.byDay.begin(), rule.byDay.end(),
                                [](WeekdayNumber day) { return day.ordinal != 0; });
    // Frequency runs from the shortest period to the longest, so this covers secondly to weekly:
    // "2MO" needs a month or a year to count in.
    if (numbered && rule.freq < Frequency::monthly) return false;
    // No month holds more than five of one weekday, so 6MO is refused here, while a yearly rule
    // may go up to 53.
    if (rule.freq == Frequency::monthly &&
        std::any_of(rule.byDay.begin(), rule.byDay.end(),
                    [](WeekdayNumber day) { return std::abs(day.ordinal) > 5; }))
        return false;
    if (!rule.byWeekNo.empty() && rule.freq != Frequency::yearly) return false;
    // This refuses daily, weekly and monthly rules; BYYEARDAY stays allowed for yearly ones and
    // for periods shorter than a day.
    if (!rule.byYearDay.empty() && rule.freq >= Frequency::daily && rule.freq != Frequency::yearly)
        return false;
    return rule.byMonthDay.empty() || rule.freq != Frequency::weekly;
}

}  // namespace

std::optional<RecurrenceRule> parseRecurrenceRule(std::string_view value) {
    RecurrenceRule rule;
    bool hasFreq = false;
    unsigned seen = 0;                         // the parts of known names given
    std::vector<std::string_view> extensions;  // and the X- names
    while (!value.empty()) {
        size_t semicolon = value.find(';');
        std::string_view part = trimmed(value.substr(0, semicolon));
        // `value` shrinks by one part each turn, and by all that is left when no semicolon
        // remains, which ends the loop.
        value.remove_prefix(semicolon == std::string_view::npos ? value.size() : semicolon + 1);
        size_t equals = part.find('=');
        std::string_view name = trimmed(part.substr(0, equals));
        // Without this test npos + 1 would wrap to 0 and a part with no '=' would become its own
        // value.
        std::string_view text = equals == std::string_view::npos ? std::string_view()
                                                                 : trimmed(part.substr(equals + 1));
        // A part without a value is passed over before it is marked as seen, so "COUNT=;COUNT=3"
        // gives 3. An empty FREQ goes on instead and fails in frequencyOf, which refuses the rule.
        if (part.empty() || (text.empty() && !sameName(name, "FREQ"))) continue;
        PartName known = partNameOf(name);
        if (known == PartName::extension) {
            // All X- names share one PartName, so a single bit could not tell them apart:
            // "X-A=1;X-B=2" passes, "X-A=1;x-a=2" does not.
            if (std::any_of(extensions.begin(), extensions.end(),
                            [&](std::string_view s) { return sameName(s, name); }))
                return std::nullopt;
            extensions.push_back(name);
        } else if (known != PartName::unknown) {
            unsigned bit = 1u << unsigned(known);
            if (seen & bit) return std::nullopt;
            seen |= bit;
        }
        if (!parsePart(known, text, rule, hasFreq)) return std::nullopt;
    }
    // The parts may come in any order, so combinations can be judged only once all of them are
    // read.
    if (!hasFreq || !followable(rule)) return std::nullopt;
    return rule;
}

}  // namespace ical
