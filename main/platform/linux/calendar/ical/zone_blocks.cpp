#include "platform/linux/calendar/ical/zone_blocks.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/linux/calendar/ical/limits.h"

namespace {

// The stub number of a VTIMEZONE, or none when it is not a stub.
std::optional<size_t> stubNumber(const IcalLibrary& ical, icalcomponent* zone) {
    for (icalproperty* property = ical.firstProperty(zone, ICAL_X_PROPERTY); property;
         property = ical.nextProperty(zone, ICAL_X_PROPERTY)) {
        const char* name = ical.xName(property);
        const char* value = ical.xValue(property);
        if (name && value && name == stubMarker) return std::strtoull(value, nullptr, 10);
    }
    return std::nullopt;
}

// Every zone of the calendar is taken out and put back in its order, a copy in a stub's place.
void putBackIn(const IcalLibrary& ical, icalcomponent* calendar,
               const std::vector<const icalcomponent*>& definitions) {
    std::vector<icalcomponent*> zones;
    bool stubbed = false;
    for (icalcomponent* zone = ical.firstComponent(calendar, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = ical.nextComponent(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        zones.push_back(zone);
        stubbed = stubbed || stubNumber(ical, zone);
    }
    if (!stubbed) return;
    for (icalcomponent* zone : zones) {
        ical.removeComponent(calendar, zone);
        std::optional<size_t> n = stubNumber(ical, zone);
        if (n && *n < definitions.size()) {
            ical.freeComponent(zone);
            zone = ical.cloneComponent(const_cast<icalcomponent*>(definitions[*n]));
        }
        if (zone) ical.addComponent(calendar, zone);
    }
}

}  // namespace

const icalcomponent* sharedDefinition(const IcalLibrary& ical, std::string_view block,
                                      ParseText parse) {
    if (block.size() > zoneBlockCap) return nullptr;
    // Kept for good; a definition is only read (copied) once it is here.
    static auto* definitions = new std::unordered_map<std::string, const icalcomponent*>;
    static auto* lock = new std::mutex;
    {
        std::lock_guard guard(*lock);
        auto found = definitions->find(std::string(block));
        if (found != definitions->end()) return found->second;
        if (definitions->size() >= zoneDefinitionCap) return nullptr;
    }
    icalcomponent* zone = parse(ical, block);
    if (zone && ical.componentKind(zone) != ICAL_VTIMEZONE_COMPONENT) {
        ical.freeComponent(zone);
        zone = nullptr;
    }
    std::lock_guard guard(*lock);
    auto [entry, added] = definitions->try_emplace(std::string(block), zone);
    if (!added && zone) ical.freeComponent(zone);
    return entry->second;
}

std::string stubOf(size_t n) {
    return "BEGIN:VTIMEZONE\r\n" + std::string(stubMarker) + ":" + std::to_string(n) +
           "\r\nEND:VTIMEZONE\r\n";
}

void putDefinitionsBack(const IcalLibrary& ical, icalcomponent* top,
                        const std::vector<const icalcomponent*>& definitions) {
    // Zones are looked up in a file's calendars only: stubs deeper down stay as they are, as
    // the definitions would.
    if (!top || definitions.empty()) return;
    if (ical.componentKind(top) == ICAL_VCALENDAR_COMPONENT)
        return putBackIn(ical, top, definitions);
    if (ical.componentKind(top) != ICAL_XROOT_COMPONENT) return;
    for (icalcomponent* calendar = ical.firstComponent(top, ICAL_VCALENDAR_COMPONENT); calendar;
         calendar = ical.nextComponent(top, ICAL_VCALENDAR_COMPONENT))
        putBackIn(ical, calendar, definitions);
}
