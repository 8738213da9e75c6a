// A VTIMEZONE's observances compiled into a zone. Real definitions list their history as onsets and
// rules that end, and then go on with one yearly rule per observance, a weekday or a date of a
// month: those are evaluated where a time needs them, so a rule since 1601 costs nothing per
// year. Rules of other forms are followed 400 years past the last onset the zone lists.
#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/rules/recurrence.h"
#include "platform/linux/calendar/ical/zones/zone.h"
#include "platform/linux/calendar/ical/zones/zone_table.h"

namespace ical {

namespace {

constexpr int64_t cycleSeconds = 146097 * secondsPerDay;  // 400 Gregorian years

// The day of each year a yearly rule gives once a year whatever the year, when it is of that form:
// a month's date, its n-th or n-th last weekday, or its first weekday on or after a date (seven
// days of BYMONTHDAY with one BYDAY, as older definitions write the second Sunday).
std::optional<YearlyDay> yearlyDayOf(const RecurrenceRule& rule, int64_t startWall) {
    if (rule.freq != Frequency::yearly || rule.interval != 1 || !rule.bySecond.empty() ||
        !rule.byMinute.empty() || !rule.byHour.empty() || !rule.byYearDay.empty() ||
        !rule.byWeekNo.empty() || !rule.bySetPos.empty() || rule.byMonth.size() > 1)
        return std::nullopt;
    CivilDate start = civilFromDays(floorDiv(startWall, secondsPerDay));
    if (rule.byMonth.empty() && (!rule.byDay.empty() || !rule.byMonthDay.empty()))
        return std::nullopt;
    int month = rule.byMonth.empty() ? start.month : rule.byMonth[0];
    if (rule.byDay.empty()) {
        if (rule.byMonthDay.size() > 1) return std::nullopt;
        int day = rule.byMonthDay.empty() ? start.day : rule.byMonthDay[0];
        int shortest = month == 2 ? 28 : daysInMonth(1, month);
        if (day > shortest || day < -shortest) return std::nullopt;
        return YearlyDay{month, day};
    }
    if (rule.byDay.size() != 1) return std::nullopt;
    auto [weekday, ordinal] = rule.byDay[0];
    if (rule.byMonthDay.empty()) {
        if (ordinal >= 1 && ordinal <= 4) return YearlyDay{month, 1 + 7 * (ordinal - 1), weekday};
        if (ordinal <= -1 && ordinal >= -4)
            return YearlyDay{month, -1 - 7 * (-ordinal - 1), weekday};
        return std::nullopt;
    }
    // The list is sorted without repeats: seven of them are seven days in a row.
    int first = rule.byMonthDay.front();
    if (ordinal != 0 || rule.byMonthDay.size() != 7 || rule.byMonthDay.back() != first + 6)
        return std::nullopt;
    if (first >= 1 && first + 6 <= 28) return YearlyDay{month, first, weekday};
    if (first >= -28 && first + 6 <= -1) return YearlyDay{month, first + 6, weekday};
    return std::nullopt;
}

struct Onset {
    int64_t utc;
    int32_t from;
    int32_t to;
};

// Where a rule's walk stops: its UNTIL, its COUNT, or an instant of the compiler's.
struct Limit {
    const RecurrenceRule& rule;
    int32_t from;
    std::optional<int64_t> lastUtc;

    bool allows(int64_t wall, int64_t counted) const {
        if (lastUtc && wall - from > *lastUtc) return false;
        if (rule.count && counted >= *rule.count) return false;
        if (!rule.until) return true;
        if (rule.until->isUtc) return wall - from <= rule.until->wall;
        if (rule.until->isDate) return wall < rule.until->wall + secondsPerDay;
        return wall <= rule.until->wall;
    }
};

struct Compiler {
    std::vector<Onset> onsets;
    uint64_t work = 0;

    bool add(int64_t wall, const Observance& observance) {
        onsets.push_back(
            {wall - observance.offsetFrom, observance.offsetFrom, observance.offsetTo});
        return ++work <= zoneWorkCap;
    }

    // The onsets of a rule of the yearly form after its DTSTART, as far as the limit allows.
    bool addYearly(const YearlyDay& day, const Observance& observance, const Limit& limit) {
        int64_t time = floorMod(observance.startWall, secondsPerDay);
        int64_t counted = 1;  // DTSTART
        for (int64_t year = civilFromDays(floorDiv(observance.startWall, secondsPerDay)).year;;
             ++year) {
            int64_t wall = daysOf(day, year) * secondsPerDay + time;
            if (wall <= observance.startWall) continue;
            if (!limit.allows(wall, counted++)) return true;
            if (!add(wall, observance)) return false;
        }
    }

    // The onsets of a rule of another form after its DTSTART, walked, the walk's work counted.
    bool addWalked(const RecurrenceRule& rule, const Observance& observance, const Limit& limit) {
        RuleWalk walk(rule, observance.startWall, false, observance.startWall);
        uint64_t before = work;
        int64_t counted = 1;
        while (std::optional<int64_t> wall = walk.next()) {
            if (*wall <= observance.startWall) continue;
            if (!limit.allows(*wall, counted++)) break;
            if (!add(*wall, observance) || before + walk.work() > zoneWorkCap) return false;
        }
        work = std::max(work, before + walk.work());
        return work <= zoneWorkCap;
    }
};

struct OpenRule {
    const Observance* observance;
    RecurrenceRule rule;
    std::optional<YearlyDay> day;
};

std::shared_ptr<const Zone> compile(const std::vector<Observance>& observances) {
    if (observances.empty() || observances.size() > observanceCap) return nullptr;
    Compiler compiler;
    std::vector<OpenRule> open;
    for (const Observance& observance : observances) {
        for (int32_t offset : {observance.offsetFrom, observance.offsetTo})
            if (offset < -largestOffset || offset > largestOffset) return nullptr;
        if (!compiler.add(observance.startWall, observance)) return nullptr;
        for (int64_t date : observance.dates)
            if (!compiler.add(date, observance)) return nullptr;
        for (const std::string& text : observance.rules) {
            std::optional<RecurrenceRule> rule = parseRecurrenceRule(text);
            if (!rule) continue;  // as if the definition did not have it
            if (rule->freq < Frequency::monthly) return nullptr;
            std::optional<YearlyDay> day = yearlyDayOf(*rule, observance.startWall);
            if (!rule->count && !rule->until) {
                open.push_back({&observance, std::move(*rule), day});
                continue;
            }
            Limit limit{*rule, observance.offsetFrom, std::nullopt};
            if (!(day ? compiler.addYearly(*day, observance, limit)
                      : compiler.addWalked(*rule, observance, limit)))
                return nullptr;
        }
    }
    // The rules without end: up to the last onset listed (where they are all under way), and
    // from there on as the zone's yearly rules; a rule of another form instead 400 years on.
    int64_t listed = std::max_element(compiler.onsets.begin(), compiler.onsets.end(),
                                      [](const Onset& a, const Onset& b) { return a.utc < b.utc; })
                         ->utc;
    if (open.size() > yearlyRuleCap) return nullptr;
    bool yearly = std::all_of(open.begin(), open.end(), [](const OpenRule& r) { return r.day; });
    int64_t last = yearly ? listed : listed + cycleSeconds;
    std::vector<YearlyChange> tail;
    for (const OpenRule& rule : open) {
        const Observance& observance = *rule.observance;
        Limit limit{rule.rule, observance.offsetFrom, last};
        if (!(rule.day ? compiler.addYearly(*rule.day, observance, limit)
                       : compiler.addWalked(rule.rule, observance, limit)))
            return nullptr;
        if (yearly)
            tail.push_back({*rule.day, floorMod(observance.startWall, secondsPerDay),
                            observance.offsetFrom, observance.offsetTo});
    }
    // Of onsets at the same instant, the one listed last holds.
    std::stable_sort(compiler.onsets.begin(), compiler.onsets.end(),
                     [](const Onset& a, const Onset& b) { return a.utc < b.utc; });
    std::vector<ZoneChange> changes;
    for (const Onset& onset : compiler.onsets) {
        if (!changes.empty() && changes.back().utc == onset.utc) changes.pop_back();
        changes.push_back({onset.utc, onset.to});
    }
    // Before its first onset, a zone keeps the offset that onset changes from.
    return std::make_shared<const Zone>(compiler.onsets.front().from, changes, std::move(tail),
                                        last);
}

template <typename Value>
void append(std::string& key, const Value& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The observances as bytes: definitions with the same key define the same zone.
std::string keyOf(const std::vector<Observance>& observances) {
    std::string key;
    for (const Observance& observance : observances) {
        append(key, observance.startWall);
        append(key, observance.offsetFrom);
        append(key, observance.offsetTo);
        append(key, observance.rules.size());
        for (const std::string& rule : observance.rules) {
            append(key, rule.size());
            key += rule;
        }
        append(key, observance.dates.size());
        key.append(reinterpret_cast<const char*>(observance.dates.data()),
                   observance.dates.size() * sizeof(int64_t));
    }
    return key;
}

}  // namespace

std::shared_ptr<const Zone> compileVtimezone(const std::vector<Observance>& observances) {
    // Kept for good, like the database's zones; compiled outside the lock.
    static auto* zones = new std::unordered_map<std::string, std::shared_ptr<const Zone>>;
    static auto* lock = new std::mutex;
    static size_t kept = 0;
    std::string key = keyOf(observances);
    {
        std::lock_guard guard(*lock);
        auto found = zones->find(key);
        if (found != zones->end()) return found->second;
    }
    std::shared_ptr<const Zone> zone = compile(observances);
    std::lock_guard guard(*lock);
    auto found = zones->find(key);
    if (found != zones->end()) return found->second;
    size_t size = key.size() + (zone ? zone->size() : 0);
    if (kept + size <= compiledZoneBytesCap) {
        kept += size;
        zones->emplace(std::move(key), zone);
    }
    return zone;
}

}  // namespace ical
