#include "platform/linux/calendar/ical/zones.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/linux/calendar/ical/ical_time.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/windows_zones.h"
#include "platform/linux/calendar/ical/zone_key.h"

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Zone database names only: libical reads the zone file at the name's path, and a TZID such as
// "../../dev/stdin" must not make it open anything outside the database.
bool isZoneName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = std::min(name.find('/', begin), name.size());
        std::string_view part = name.substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("._+-", c))
                return false;
        begin = end + 1;
    }
    return true;
}

// The zone database's zone that a TZID names: as it stands, without the solidus that marks a
// globally unique name, or mapped from a Windows zone name.
icaltimezone* databaseZone(const IcalLibrary& ical, std::string_view tzid) {
    std::string_view name = tzid.starts_with('/') ? tzid.substr(1) : tzid;
    if (isZoneName(name)) {
        if (icaltimezone* zone = systemZone(ical, std::string(name).c_str())) return zone;
    }
    std::optional<std::string> mapped = ianaZoneForWindowsZone(tzid);
    return mapped && isZoneName(*mapped) ? systemZone(ical, mapped->c_str()) : nullptr;
}

// What libical will walk to expand an observance's changes up to its last year, and the span
// its onsets cover.
struct Walk {
    double cost = 0;
    int64_t firstWall = std::numeric_limits<int64_t>::max();
    int64_t lastWall = std::numeric_limits<int64_t>::min();
};

unsigned changesInTwoYears(const IcalLibrary& ical, icalrecurrencetype rule, icaltimetype start) {
    icaltimetype end = start;
    end.year += 2;
    if (rule.until.year == 0 || wallSeconds(rule.until) > wallSeconds(end)) rule.until = end;
    rule.count = 0;
    icalrecur_iterator* iterator = ical.newIterator(rule, start);
    if (!iterator) return 0;
    unsigned changes = 0;
    while (changes <= densestChanges && ical.nextInstance(iterator).year != 0)
        ++changes;
    ical.freeIterator(iterator);
    return changes;
}

// Adds one RRULE of an observance that starts at start; false when it changes too often.
bool addRule(const IcalLibrary& ical, const icalrecurrencetype& rule, icaltimetype start,
             Walk& walk) {
    if (rule.freq != ICAL_MONTHLY_RECURRENCE && rule.freq != ICAL_YEARLY_RECURRENCE) return false;
    int lastYear = lastIcalYear;
    if (rule.until.year != 0) {
        lastYear = std::min(lastYear, rule.until.year);
        walk.lastWall = std::max(walk.lastWall, wallSeconds(rule.until));
    } else {
        walk.lastWall = std::numeric_limits<int64_t>::max();
    }
    double years = std::max(0, lastYear - start.year + 1);
    double periods =
        years * (rule.freq == ICAL_MONTHLY_RECURRENCE ? 12 : 1) / std::max<short>(rule.interval, 1);
    walk.cost += periods;
    if (walk.cost > zoneWalkCap) return false;
    unsigned changes = changesInTwoYears(ical, rule, start);
    if (changes > densestChanges) return false;
    walk.cost += years * changes / 2;
    return walk.cost <= zoneWalkCap;
}

// Adds one STANDARD or DAYLIGHT part; false when the zone is too costly to expand.
bool addObservance(const IcalLibrary& ical, icalcomponent* part, Walk& walk) {
    icalproperty* dtstart = ical.firstProperty(part, ICAL_DTSTART_PROPERTY);
    if (!dtstart) return true;  // libical skips it too
    icaltimetype start = ical.dtstart(dtstart);
    start.zone = nullptr;
    walk.firstWall = std::min(walk.firstWall, wallSeconds(start));
    walk.lastWall = std::max(walk.lastWall, wallSeconds(start));
    for (icalproperty* date = ical.firstProperty(part, ICAL_RDATE_PROPERTY); date;
         date = ical.nextProperty(part, ICAL_RDATE_PROPERTY)) {
        icaltimetype onset = ical.rdate(date).time;
        if (onset.year != 0) walk.lastWall = std::max(walk.lastWall, wallSeconds(onset));
        if (++walk.cost > zoneWalkCap) return false;
    }
    for (icalproperty* rule = ical.firstProperty(part, ICAL_RRULE_PROPERTY); rule;
         rule = ical.nextProperty(part, ICAL_RRULE_PROPERTY))
        if (!addRule(ical, ical.rrule(rule), start, walk)) return false;
    return true;
}

// The span a VTIMEZONE covers, or none when libical would take too long to expand it.
std::optional<Walk> coverage(const IcalLibrary& ical, icalcomponent* zone) {
    Walk walk;
    unsigned observances = 0;
    for (icalcomponent* part = ical.firstComponent(zone, ICAL_ANY_COMPONENT); part;
         part = ical.nextComponent(zone, ICAL_ANY_COMPONENT)) {
        icalcomponent_kind kind = ical.componentKind(part);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
        if (++observances > observanceCap || !addObservance(ical, part, walk)) return std::nullopt;
    }
    if (observances == 0) return std::nullopt;
    return walk;
}

// The shared zone object of a definition, made once for the definitions that agree on its
// changes; null when the definition is not used.
const FileZone* sharedZone(const IcalLibrary& ical, icalcomponent* component) {
    std::string key = zoneKey(ical, component);
    // Kept for good, like every zone handed out.
    static auto* zones = new std::map<std::string, std::optional<FileZone>>;
    static auto* lock = new std::mutex;
    std::lock_guard guard(*lock);
    auto [entry, added] = zones->try_emplace(std::move(key));
    if (added) {
        std::optional<Walk> walk = coverage(ical, component);
        icaltimezone* zone = walk ? ical.newTimezone() : nullptr;
        if (zone && ical.setTimezoneComponent(zone, ical.cloneComponent(component)))
            entry->second = FileZone{zone, walk->firstWall, walk->lastWall};
    }
    return entry->second ? &*entry->second : nullptr;
}

}  // namespace

icaltimezone* zoneAt(const NamedZone& named, const icaltimetype& wall) {
    if (!named.file) return named.database;
    int64_t at = wallSeconds(wall);
    bool covered = at >= named.file->firstWall && at <= named.file->lastWall;
    return covered || !named.database ? named.file->zone : named.database;
}

// A file's calendar, its VTIMEZONEs listed by TZID when first asked for.
FileZones::Calendar& FileZones::calendar(icalcomponent* component) {
    auto [entry, added] = calendars_.try_emplace(component);
    if (added && component) {
        for (icalcomponent* zone = ical_.firstComponent(component, ICAL_VTIMEZONE_COMPONENT); zone;
             zone = ical_.nextComponent(component, ICAL_VTIMEZONE_COMPONENT)) {
            icalproperty* id = ical_.firstProperty(zone, ICAL_TZID_PROPERTY);
            const char* name = id ? ical_.tzidProperty(id) : nullptr;
            if (name) entry->second.definitions.try_emplace(std::string(trimmed(name)), zone);
        }
    }
    return entry->second;
}

const NamedZone& FileZones::named(icalcomponent* component, std::string_view tzid) {
    tzid = trimmed(tzid);
    Calendar& zones = calendar(component);
    auto found = zones.named.find(tzid);
    if (found != zones.named.end()) return found->second;
    NamedZone named{nullptr, databaseZone(ical_, tzid)};
    auto definition = zones.definitions.find(tzid);
    if (definition != zones.definitions.end() && used_ < fileZoneCap && !spent(budget_)) {
        named.file = sharedZone(ical_, definition->second);
        used_ += named.file != nullptr;
    }
    return zones.named.emplace(std::string(tzid), named).first->second;
}

// libical keeps one process-wide table of the zone database's zones, which it grows and fills
// in without a lock when a name is first asked for: every look-up goes through this one lock,
// and a zone is loaded whole before any reader thread gets it.
icaltimezone* systemZone(const IcalLibrary& ical, const char* name) {
    static auto* zones = new std::map<std::string, icaltimezone*, std::less<>>;
    static auto* lock = new std::mutex;
    std::lock_guard guard(*lock);
    auto found = zones->find(std::string_view(name));
    if (found != zones->end()) return found->second;
    icaltimezone* zone = ical.systemTimezone(name);
    if (zone && !ical.timezoneComponent(zone)) zone = nullptr;
    zones->emplace(name, zone);
    return zone;
}
