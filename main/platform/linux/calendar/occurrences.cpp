/*
 * Parses one iCalendar text and turns its VEVENTs into occurrences with start and end in UTC
 * seconds. FileReader first gathers the VEVENTs with the calendar that holds them, then notes by
 * UID which instants RECURRENCE-ID items replace, and only then expands item by item. An expansion
 * starts from the item's own start, adds what RRULE and RDATE give, takes away EXDATEs and
 * replaced instants, and tests the rest against the window. Because starts are compared as UTC
 * seconds, dates written in different zones still match. The component tree has to outlive the
 * reader, which keeps bare pointers into it.
 */
#include "platform/linux/calendar/occurrences.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "platform/linux/calendar/items.h"
#include "platform/linux/calendar/times.h"

namespace {

// Both pointers lead into the parsed tree and own nothing. root is null when the VEVENT is itself
// the top component.
struct Vevent {
    icalcomponent* event;
    icalcomponent* root;  // its VCALENDAR, where its VTIMEZONEs are
};

// When an item's instances happen: its start, in its own frame, and how long each lasts.
struct Timing {
    icaltimetype wall;
    TimeFrame frame;
    // In UTC seconds since 1970, like the keys of Instances.
    int64_t start;
    // In seconds, at least 0.
    int64_t length;
};

// Instance starts, with the end of those that RDATE periods give.
using Instances = std::map<int64_t, std::optional<int64_t>>;

// The value is read in the frame of its own property, so a DTEND may name another zone than its
// DTSTART.
int64_t propertySeconds(const IcalLibrary& ical, icalproperty* property, icaltimetype value,
                        icalcomponent* root) {
    return utcSeconds(ical, value, frameOf(ical, property, value, root));
}

// None when the item has neither DTSTART nor RECURRENCE-ID; such an item gives no occurrences.
std::optional<Timing> timingOf(const IcalLibrary& ical, const Vevent& item) {
    icaltimetype wall{};
    icalproperty* startProperty = ical.firstProperty(item.event, ICAL_DTSTART_PROPERTY);
    if (startProperty) {
        wall = ical.dtstart(startProperty);
    } else if ((startProperty = ical.firstProperty(item.event, ICAL_RECURRENCEID_PROPERTY))) {
        // An override that keeps its instance's time.
        wall = ical.recurrenceId(startProperty);
    }
    // Year 0 is libical's null time: the property is missing or its value did not read as a time.
    if (wall.year == 0) return std::nullopt;
    Timing timing{wall, frameOf(ical, startProperty, wall, item.root), 0, 0};
    timing.start = utcSeconds(ical, wall, timing.frame);
    if (icalproperty* end = ical.firstProperty(item.event, ICAL_DTEND_PROPERTY)) {
        // Taken between two instants, so it is elapsed time: from 01:00 to 04:00 across a spring
        // clock change of one hour gives 7200 seconds, not 10800.
        timing.length = propertySeconds(ical, end, ical.dtend(end), item.root) - timing.start;
    } else if (icalproperty* duration = ical.firstProperty(item.event, ICAL_DURATION_PROPERTY)) {
        timing.length = ical.durationSeconds(ical.duration(duration));
    } else if (wall.is_date) {
        timing.length = 86400;
    }
    // An end before the start, say 10:00 to 09:00, gives -3600 and becomes 0.
    timing.length = std::max<int64_t>(timing.length, 0);
    return timing;
}

// The last start UNTIL allows; a date allows its whole day.
int64_t untilSeconds(const IcalLibrary& ical, icaltimetype until, const Timing& timing) {
    if (ical.isUtc(until)) return utcSeconds(ical, until, {nullptr, true});
    // UNTIL=20240131 on a timed series becomes 23:59:59 of that day in the series' own frame, so
    // an instance at 18:00 on the 31st still counts.
    if (until.is_date && !timing.wall.is_date) {
        until.is_date = 0;
        until.hour = 23, until.minute = 59, until.second = 59;
    }
    return utcSeconds(ical, until, until.is_date ? TimeFrame{} : timing.frame);
}

// The longest a period of each frequency lasts, from SECONDLY to YEARLY.
constexpr double periodSeconds[] = {1, 60, 3600, 86400, 7 * 86400, 31 * 86400, 366 * 86400};

// libical walks a rule period by period, also through the periods its BY parts leave out, and
// one step can take it years on (a MINUTELY rule for the 30th of February): the walk is ended
// by an UNTIL of its own, in wall-clock time, two days past the window's end whatever the zone,
// and at most the series' first seriesInstanceCap periods on.
icaltimetype walkEnd(const IcalLibrary& ical, const icalrecurrencetype& rule, const Timing& timing,
                     double windowEndMs) {
    double end = std::floor(windowEndMs / 1000) + 2 * 86400;
    if (rule.freq >= ICAL_SECONDLY_RECURRENCE && rule.freq <= ICAL_YEARLY_RECURRENCE) {
        // The frequency indexes the table, hence the range check above. A MINUTELY rule of
        // interval 1 gets 60 * 100000 seconds, about 69 days from its start; an interval below 1
        // counts as 1.
        double period = periodSeconds[rule.freq] * std::max<short>(rule.interval, 1);
        // The wall-clock time is read as if it were UTC, the same scale that gmtime_r turns back
        // into fields below.
        double start = utcSeconds(ical, timing.wall, {nullptr, true});
        end = std::min(end, start + period * seriesInstanceCap);
    }
    // Years 1 to 9999, the range of an iCalendar time.
    auto seconds = time_t(std::clamp(end, -62135596800.0, 253402300799.0));
    struct tm fields;
    gmtime_r(&seconds, &fields);
    icaltimetype wall{};
    wall.year = fields.tm_year + 1900;
    wall.month = fields.tm_mon + 1;
    wall.day = fields.tm_mday;
    // UNTIL takes the form of the start: a bare date for an all-day series, with a time of day
    // otherwise.
    wall.is_date = timing.wall.is_date;
    if (!wall.is_date)
        wall.hour = fields.tm_hour, wall.minute = fields.tm_min, wall.second = fields.tm_sec;
    return wall;
}

// The rule's instances from the item's start up to the window's end. COUNT and UNTIL are applied
// here, in UTC, rather than by libical, which compares UNTIL with wall-clock times.
void addRuleInstances(const IcalLibrary& ical, icalrecurrencetype rule, const Timing& timing,
                      double windowEndMs, Instances& instances) {
    unsigned limit = seriesInstanceCap;
    if (rule.count > 0) limit = std::min<unsigned>(limit, rule.count);
    std::optional<int64_t> until;
    if (rule.until.year != 0) until = untilSeconds(ical, rule.until, timing);
    // The file's own COUNT and UNTIL are held in limit and until by now, so the rule's fields can
    // be overwritten.
    rule.count = 0;
    rule.until = walkEnd(ical, rule, timing, windowEndMs);
    icaltimetype first = timing.wall;
    // Without a zone the iterator works on plain wall-clock times, and the series' frame is
    // applied to each result. A weekly 09:00 thus stays at 09:00 when the clocks change, while its
    // UTC time shifts.
    first.zone = nullptr;
    icalrecur_iterator* iterator = ical.newIterator(rule, first);
    if (!iterator) return;
    // With COUNT=3 the loop therefore adds two instances.
    unsigned seen = 1;  // the item's own start always counts as the first
    // Steps are bounded too, should the iterator ever stop advancing.
    for (unsigned steps = 0; seen < limit && steps <= seriesInstanceCap; ++steps) {
        icaltimetype wall = ical.nextInstance(iterator);
        if (wall.year == 0) break;
        int64_t start = utcSeconds(ical, wall, timing.frame);
        // The start is in the map and counted already; a step that lands on it or before it uses
        // up a step but no count.
        if (start <= timing.start) continue;
        // UNTIL is inclusive and the window's end is not. The iterator goes forward in time, so
        // the first start past either one ends the walk.
        if ((until && start > *until) || start * 1000.0 >= windowEndMs) break;
        // A start that another rule gave already stays as one instance, yet counts towards this
        // rule's COUNT.
        instances.emplace(start, std::nullopt);
        ++seen;
    }
    ical.freeIterator(iterator);
}

void addDates(const IcalLibrary& ical, const Vevent& item, double windowEndMs,
              Instances& instances) {
    for (icalproperty* property = ical.firstProperty(item.event, ICAL_RDATE_PROPERTY); property;
         property = ical.nextProperty(item.event, ICAL_RDATE_PROPERTY)) {
        icaldatetimeperiodtype date = ical.rdate(property);
        // libical fills either the time or the period of an RDATE value; a null time means that
        // the period holds it.
        bool period = date.time.year == 0;
        icaltimetype wall = period ? date.period.start : date.time;
        if (wall.year == 0) continue;
        int64_t start = propertySeconds(ical, property, wall, item.root);
        // Skipped rather than ending the loop, since RDATEs may stand in any order.
        if (start * 1000.0 >= windowEndMs) continue;
        // Stays empty for a plain date, which then lasts as long as the item itself.
        std::optional<int64_t> end;
        if (period && date.period.end.year != 0)
            end = propertySeconds(ical, property, date.period.end, item.root);
        else if (period)
            end = start + ical.durationSeconds(date.period.duration);
        // A start that is in the map already keeps its entry, and with it its end.
        instances.emplace(start, end);
    }
}

// As UTC seconds, so an EXDATE of 08:00Z takes out an instance at 10:00 in a zone two hours ahead.
// The match is exact to the second.
std::set<int64_t> excludedStarts(const IcalLibrary& ical, const Vevent& item) {
    std::set<int64_t> excluded;
    for (icalproperty* property = ical.firstProperty(item.event, ICAL_EXDATE_PROPERTY); property;
         property = ical.nextProperty(item.event, ICAL_EXDATE_PROPERTY))
        excluded.insert(propertySeconds(ical, property, ical.exdate(property), item.root));
    return excluded;
}

bool recurs(const IcalLibrary& ical, icalcomponent* event) {
    return ical.firstProperty(event, ICAL_RRULE_PROPERTY) ||
           ical.firstProperty(event, ICAL_RDATE_PROPERTY);
}

// All instance starts of a series that could reach into the window.
Instances seriesInstances(const IcalLibrary& ical, const Vevent& item, const Timing& timing,
                          double windowEndMs) {
    // The item's own start is an instance even when no rule yields it.
    Instances instances{{timing.start, std::nullopt}};
    if (!recurs(ical, item.event)) return instances;
    std::vector<icalrecurrencetype> rules;
    for (icalproperty* property = ical.firstProperty(item.event, ICAL_RRULE_PROPERTY); property;
         property = ical.nextProperty(item.event, ICAL_RRULE_PROPERTY))
        rules.push_back(ical.rrule(property));
    for (const icalrecurrencetype& rule : rules)
        addRuleInstances(ical, rule, timing, windowEndMs, instances);
    addDates(ical, item, windowEndMs, instances);
    // Done last, so that it reaches rule instances, RDATEs and the item's own start alike. COUNT
    // was applied before: COUNT=5 with one matching EXDATE leaves four.
    for (int64_t start : excludedStarts(ical, item))
        instances.erase(start);
    return instances;
}

// Serves for one read, which moves the result out. It holds references to its arguments and must
// not outlive them.
class FileReader {
  public:
    FileReader(const IcalLibrary& ical, const EKSourceObject& source, const Window& window)
        : ical_(ical), source_(source), window_(window) {}

    std::vector<EKEventObject> read(icalcomponent* top) {
        collect(top);
        // A pass of its own before any expansion, because an override may stand before or after
        // its series in the file.
        for (const Vevent& item : items_) {
            icalproperty* id = ical_.firstProperty(item.event, ICAL_RECURRENCEID_PROPERTY);
            std::string uid = uidOf(item.event);
            if (id && !uid.empty())
                replaced_[uid].insert(
                    propertySeconds(ical_, id, ical_.recurrenceId(id), item.root));
        }
        for (const Vevent& item : items_)
            expand(item);
        return std::move(occurrences_);
    }

  private:
    // libical returns an XROOT around several top-level components; a single VCALENDAR or VEVENT
    // comes as the top itself.
    void collect(icalcomponent* component) {
        icalcomponent_kind kind = ical_.componentKind(component);
        if (kind == ICAL_VEVENT_COMPONENT) items_.push_back({component, nullptr});
        if (kind == ICAL_XROOT_COMPONENT) {
            for (icalcomponent* c = ical_.firstComponent(component, ICAL_VCALENDAR_COMPONENT); c;
                 c = ical_.nextComponent(component, ICAL_VCALENDAR_COMPONENT))
                collect(c);
        }
        if (kind != ICAL_VCALENDAR_COMPONENT) return;
        for (icalcomponent* c = ical_.firstComponent(component, ICAL_VEVENT_COMPONENT); c;
             c = ical_.nextComponent(component, ICAL_VEVENT_COMPONENT))
            items_.push_back({c, component});
    }

    // Empty for a missing UID. No replacements are filed under the empty string, so such an item
    // loses no instances.
    std::string uidOf(icalcomponent* event) {
        icalproperty* uid = ical_.firstProperty(event, ICAL_UID_PROPERTY);
        const char* value = uid ? ical_.uid(uid) : nullptr;
        return value ? value : "";
    }

    void expand(const Vevent& item) {
        std::optional<Timing> timing = timingOf(ical_, item);
        if (!timing) return;
        bool override = ical_.firstProperty(item.event, ICAL_RECURRENCEID_PROPERTY);
        const std::set<int64_t>* replaced = nullptr;
        if (!override) {
            auto found = replaced_.find(uidOf(item.event));
            if (found != replaced_.end()) replaced = &found->second;
        }
        // An override is one instance at its new time, whatever rules it carries. If Tuesday 10:00
        // moves to Wednesday 11:00, the series drops Tuesday 10:00 below and the override supplies
        // Wednesday 11:00.
        Instances instances = override ? Instances{{timing->start, std::nullopt}}
                                       : seriesInstances(ical_, item, *timing, window_.endMs);
        std::shared_ptr<const EventItem> shared;
        for (const auto& [start, periodEnd] : instances) {
            if (replaced && replaced->count(start)) continue;
            // An RDATE period's own end goes before the item's length, and an end before the start
            // is raised to the start.
            int64_t end = std::max(start, periodEnd.value_or(start + timing->length));
            if (!selects(window_, start * 1000.0, end * 1000.0)) continue;
            // Read at the first selected instance and shared by the later ones, so an item with
            // nothing in the window costs no reading.
            if (!shared) shared = readItem(ical_, item.event, source_);
            occurrences_.push_back({shared, double(start), double(end)});
        }
    }

    const IcalLibrary& ical_;
    const EKSourceObject& source_;
    const Window& window_;
    std::vector<Vevent> items_;
    // By UID, the UTC starts that overrides stand in for; complete before the first expand.
    std::map<std::string, std::set<int64_t>> replaced_;
    std::vector<EKEventObject> occurrences_;
};

}  // namespace

std::vector<EKEventObject> fileOccurrences(const IcalLibrary& ical, const std::string& text,
                                           const EKSourceObject& source, const Window& window) {
    icalcomponent* top = ical.parseString(text.c_str());
    if (!top) return {};
    std::vector<EKEventObject> occurrences = FileReader(ical, source, window).read(top);
    // Only now, after the reader with its pointers into the tree is gone.
    ical.freeComponent(top);
    return occurrences;
}
