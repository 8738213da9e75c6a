#include "platform/linux/calendar/ical/zones/frames.h"

#include <algorithm>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/text/text.h"

namespace ical {

std::vector<Observance> observancesOf(const ZoneText& zone) {
    std::vector<Observance> observances;
    for (const ObservanceText& part : zone.observances) {
        if (!part.start || !part.offsetFrom || !part.offsetTo) continue;
        Observance& observance = observances.emplace_back(
            Observance{part.start->wall, *part.offsetFrom, *part.offsetTo, {}, {}});
        observance.rules.assign(part.rules.begin(), part.rules.end());
        for (const TimeValue& date : part.dates)
            observance.dates.push_back(date.wall);
    }
    return observances;
}

namespace {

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
    if (value.tzid == 0 || value.tzid > calendar_->tzids.size())
        return {FrameKind::floating, &localZone()};
    // Each TZID of the calendar's list is one name: it is resolved once, by its number.
    size_t number = value.tzid - 1;
    if (number < few) {
        if (!fewKnown_[number]) {
            few_[number] = named(calendar_->tzids[number]);
            fewKnown_[number] = true;
        }
        return few_[number];
    }
    if (more_.size() <= number - few) more_.resize(number - few + 1);
    std::optional<Frame>& known = more_[number - few];
    if (!known) known = named(calendar_->tzids[number]);
    return *known;
}

Frame CalendarZones::named(std::string_view tzid) {
    const Zone* database = databaseZone(tzid);
    // The definition counts only where the database has no such zone, or a fixed offset under
    // that name; past the cap none counts.
    bool open = !database || !offsetChangesAfter(*database, 0);
    const ZoneText* definition = open && *used_ < fileZoneCap ? definitionOf(tzid) : nullptr;
    // A fixed offset under a name such as EST loses to the calendar's own daylight rules.
    bool fileFirst = database && definition &&
                     std::any_of(definition->observances.begin(), definition->observances.end(),
                                 [](const ObservanceText& part) { return part.daylight; });
    const Zone* zone = !database || fileFirst ? compiled(definition) : nullptr;
    if (!zone) zone = database;
    if (!zone) zone = databaseZone(withoutPublisher(tzid));
    return zone ? Frame{FrameKind::zoned, zone} : Frame{FrameKind::floating, &localZone()};
}

const ZoneText* CalendarZones::definitionOf(std::string_view tzid) {
    std::string_view name = trimmed(tzid);
    const std::span<const ZoneText>& zones = calendar_->zones;
    // A few definitions are looked through; many are indexed once.
    constexpr size_t looked = 16;
    if (zones.size() <= looked) {
        for (const ZoneText& definition : zones)
            if (trimmed(definition.tzid) == name) return &definition;
        return nullptr;
    }
    if (definitions_.empty())
        for (const ZoneText& definition : zones)
            definitions_.try_emplace(trimmed(definition.tzid), &definition);
    auto definition = definitions_.find(name);
    return definition == definitions_.end() ? nullptr : definition->second;
}

const Zone* CalendarZones::compiled(const ZoneText* definition) {
    if (!definition) return nullptr;
    ++*used_;
    std::shared_ptr<const Zone> zone = compileVtimezone(observancesOf(*definition));
    if (zone) compiled_.push_back(zone);
    return zone.get();
}

}  // namespace ical
