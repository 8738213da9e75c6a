#include "platform/linux/calendar/ical/zones/frames.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/text/text.h"
#include "platform/linux/calendar/ical/thread_held.h"

namespace ical {

namespace {

// Whether a VTIMEZONE's part makes an observance: it has a start and both offsets.
bool makesObservance(const ObservanceText& part) {
    return part.start && part.offsetFrom && part.offsetTo;
}

}  // namespace

std::vector<Observance> observancesOf(const ZoneText& zone) {
    std::vector<Observance> observances;
    for (const ObservanceText& part : zone.observances) {
        if (!makesObservance(part)) continue;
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

namespace {

// The zones this thread compiled last, with what they were compiled from: the files of a store
// repeat a definition, whose zone is then found without making its observances, without the lock
// of the zones kept, and without one more count of its holders, which every thread would write
// to. Entries are let go only between documents, once the list is full, so a zone found here
// lasts while the document is read.
class RecentZones {
  public:
    void startDocument() {
        if (size_ == std::size(entries_)) size_ = 0;
    }

    // Whether the definition is one of the list's, and then its zone.
    bool find(const ZoneText& definition, const Zone*& zone) const {
        for (size_t i = 0; i < size_; ++i) {
            if (!sameObservances(definition, entries_[i].observances)) continue;
            zone = entries_[i].zone.get();
            return true;
        }
        return false;
    }

    // False when the list is full: the caller then holds the zone itself.
    bool add(std::vector<Observance> observances, std::shared_ptr<const Zone> zone) {
        if (size_ == std::size(entries_)) return false;
        entries_[size_++] = {std::move(observances), std::move(zone)};
        return true;
    }

  private:
    // Whether the definition's observances are these, as observancesOf would make them.
    static bool sameObservances(const ZoneText& definition, const std::vector<Observance>& list) {
        size_t i = 0;
        for (const ObservanceText& part : definition.observances) {
            if (!makesObservance(part)) continue;
            if (i == list.size()) return false;
            const Observance& known = list[i++];
            if (known.startWall != part.start->wall || known.offsetFrom != *part.offsetFrom ||
                known.offsetTo != *part.offsetTo ||
                !std::equal(part.rules.begin(), part.rules.end(), known.rules.begin(),
                            known.rules.end()) ||
                !std::equal(part.dates.begin(), part.dates.end(), known.dates.begin(),
                            known.dates.end(),
                            [](const TimeValue& date, int64_t wall) { return date.wall == wall; }))
                return false;
        }
        return i == list.size();
    }

    struct Entry {
        std::vector<Observance> observances;
        std::shared_ptr<const Zone> zone;
    };
    Entry entries_[8];
    size_t size_ = 0;
};

}  // namespace

void startZoneLookups() {
    threadHeld<RecentZones>()->startDocument();
}

const Zone* CalendarZones::compiled(const ZoneText* definition) {
    if (!definition) return nullptr;
    ++*used_;
    RecentZones& recent = *threadHeld<RecentZones>();
    const Zone* known = nullptr;
    if (recent.find(*definition, known)) return known;
    std::vector<Observance> observances = observancesOf(*definition);
    std::shared_ptr<const Zone> zone = compileVtimezone(observances);
    const Zone* compiledZone = zone.get();
    if (!recent.add(std::move(observances), zone) && zone) compiled_.push_back(std::move(zone));
    return compiledZone;
}

}  // namespace ical
