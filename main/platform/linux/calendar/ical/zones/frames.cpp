#include "platform/linux/calendar/ical/zones/frames.h"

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
    Frame frame{FrameKind::floating, &localZone()};
    if (const Zone* zone = databaseZone(tzid)) {
        frame = {FrameKind::zoned, zone};
    } else if (used_ < fileZoneCap) {
        if (definitions_.empty())
            for (const ZoneText& definition : calendar_.zones)
                definitions_.try_emplace(trimmed(definition.tzid), &definition);
        auto definition = definitions_.find(trimmed(tzid));
        if (definition != definitions_.end()) {
            ++used_;
            if (auto zone = compileVtimezone(observancesOf(*definition->second))) {
                compiled_.push_back(zone);
                frame = {FrameKind::zoned, zone.get()};
            }
        }
    }
    return named_.emplace(std::string(tzid), frame).first->second;
}

}  // namespace ical
