#include "platform/linux/calendar/zones.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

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

}  // namespace

icaltimezone* fileZone(const IcalLibrary& ical, icalcomponent* calendar, const char* tzid) {
    icalcomponent* component = definition(ical, calendar, tzid);
    if (!component) return nullptr;
    char* text = ical.componentText(component);
    std::string key = text ? text : "";
    ical.freeText(text);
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
