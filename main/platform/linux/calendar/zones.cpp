#include "platform/linux/calendar/zones.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/linux/calendar/zone_key.h"

namespace {

icalcomponent* definition(const IcalLibrary& ical, icalcomponent* calendar, const char* tzid) {
    for (icalcomponent* zone = ical.firstComponent(calendar, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = ical.nextComponent(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* id = ical.firstProperty(zone, ICAL_TZID_PROPERTY);
        const char* name = id ? ical.tzidProperty(id) : nullptr;
        if (name && std::strcmp(name, tzid) == 0) return zone;
    }
    return nullptr;
}

// libical walks each observance's rule period by period from its start to the years it needs:
// a rule more frequent than monthly (real zones change yearly) could keep it walking for
// minutes.
bool walkable(const IcalLibrary& ical, icalcomponent* zone) {
    for (icalcomponent* part = ical.firstComponent(zone, ICAL_ANY_COMPONENT); part;
         part = ical.nextComponent(zone, ICAL_ANY_COMPONENT)) {
        for (icalproperty* rule = ical.firstProperty(part, ICAL_RRULE_PROPERTY); rule;
             rule = ical.nextProperty(part, ICAL_RRULE_PROPERTY))
            if (ical.rrule(rule).freq < ICAL_MONTHLY_RECURRENCE) return false;
    }
    return true;
}

}  // namespace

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

icaltimezone* fileZone(const IcalLibrary& ical, icalcomponent* calendar, const char* tzid) {
    icalcomponent* component = definition(ical, calendar, tzid);
    if (!component || !walkable(ical, component)) return nullptr;
    std::string key = zoneKey(ical, component);
    // Kept for good, like every zone handed out.
    static auto* zones = new std::map<std::string, icaltimezone*>;
    static auto* lock = new std::mutex;
    std::lock_guard guard(*lock);
    auto [entry, added] = zones->try_emplace(std::move(key), nullptr);
    if (added) {
        icaltimezone* zone = ical.newTimezone();
        if (zone && !ical.setTimezoneComponent(zone, ical.cloneComponent(component)))
            zone = nullptr;
        entry->second = zone;
    }
    return entry->second;
}
