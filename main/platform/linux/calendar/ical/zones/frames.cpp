#include "platform/linux/calendar/ical/zones/frames.h"

#include <algorithm>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/text/text.h"

namespace ical {

namespace {

// The observances a zone can be made of: those with a start and both offsets.
std::vector<Observance> observancesOf(const ZoneText& zone) {
    std::vector<Observance> observances;
    for (const ObservanceText& part : zone.observances) {
        if (!part.start || !part.offsetFrom || !part.offsetTo) continue;
        Observance observance{part.start->wall, *part.offsetFrom, *part.offsetTo, part.rules, {}};
        for (const TimeValue& date : part.dates)
            observance.dates.push_back(date.wall);
        observances.push_back(std::move(observance));
    }
    return observances;
}

// The database's name in a TZID that a known publisher prefixed: Mozilla's, citadel's and old
// libical's `/publisher/version/`, libical's `/freeassociation.sourceforge.net/` (and its
// `Tzfile/`); empty for any other TZID.
std::string_view withoutPublisher(std::string_view tzid) {
    std::string_view name = trimmed(tzid);
    if (name.starts_with('/')) name.remove_prefix(1);
    for (std::string_view versioned : {"mozilla.org/", "citadel.org/", "softwarestudio.org/"}) {
        if (!name.starts_with(versioned)) continue;
        size_t slash = name.find('/', versioned.size() + 1);
        return slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    }
    constexpr std::string_view libical = "freeassociation.sourceforge.net/";
    if (!name.starts_with(libical)) return {};
    name.remove_prefix(libical.size());
    if (name.starts_with("Tzfile/")) name.remove_prefix(7);
    return name;
}

}  // namespace

int64_t utcOf(int64_t wall, const Frame& frame) {
    return frame.kind == FrameKind::utc ? wall : utcFromWall(*frame.zone, wall);
}

int64_t wallOf(int64_t utc, const Frame& frame) {
    return frame.kind == FrameKind::utc ? utc : utc + offsetAtUtc(*frame.zone, utc);
}

int64_t endAfter(int64_t startWall, const Frame& frame, const Duration& duration) {
    int64_t sign = duration.negative ? -1 : 1;
    int64_t wall = startWall + sign * duration.days * secondsPerDay;
    return utcOf(wall, frame) + sign * duration.seconds;
}

Frame CalendarZones::frameOf(const TimeValue& value) {
    if (value.isDate) return {FrameKind::floating, &localZone()};
    if (value.utc) return {FrameKind::utc, nullptr};
    if (value.tzid == 0 || value.tzid > calendar_.tzids.size())
        return {FrameKind::floating, &localZone()};
    return named(calendar_.tzids[value.tzid - 1]);
}

Frame CalendarZones::named(std::string_view tzid) {
    auto found = named_.find(tzid);
    if (found != named_.end()) return found->second;
    const Zone* database = databaseZone(tzid);
    // Past the cap no definition counts.
    const ZoneText* definition = used_ < fileZoneCap ? definitionOf(tzid) : nullptr;
    // A fixed offset under a name such as EST loses to the calendar's own daylight rules.
    bool fileFirst = database && definition && !offsetChangesAfter(*database, 0) &&
                     std::any_of(definition->observances.begin(), definition->observances.end(),
                                 [](const ObservanceText& part) { return part.daylight; });
    const Zone* zone = !database || fileFirst ? compiled(definition) : nullptr;
    if (!zone) zone = database;
    if (!zone) zone = databaseZone(withoutPublisher(tzid));
    Frame frame = zone ? Frame{FrameKind::zoned, zone} : Frame{FrameKind::floating, &localZone()};
    return named_.emplace(std::string(tzid), frame).first->second;
}

const ZoneText* CalendarZones::definitionOf(std::string_view tzid) {
    if (definitions_.empty())
        for (const ZoneText& definition : calendar_.zones)
            definitions_.try_emplace(trimmed(definition.tzid), &definition);
    auto definition = definitions_.find(trimmed(tzid));
    return definition == definitions_.end() ? nullptr : definition->second;
}

const Zone* CalendarZones::compiled(const ZoneText* definition) {
    if (!definition) return nullptr;
    ++used_;
    std::shared_ptr<const Zone> zone = compileVtimezone(observancesOf(*definition));
    if (zone) compiled_.push_back(zone);
    return zone.get();
}

}  // namespace ical
