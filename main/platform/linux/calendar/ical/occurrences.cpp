#include "platform/linux/calendar/ical/occurrences.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "platform/linux/calendar/ical/budget.h"
#include "platform/linux/calendar/ical/feed.h"
#include "platform/linux/calendar/ical/items.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/times.h"

namespace {

struct Vevent {
    icalcomponent* event;
    icalcomponent* root;  // its VCALENDAR, where its VTIMEZONEs are
};

// When an item's instances happen: its start, in its own frame, and how long each lasts.
struct Timing {
    icaltimetype wall;
    TimeFrame frame;
    int64_t start;
    int64_t length;
};

// Instance starts, with the end of those that RDATE periods give.
using Instances = std::map<int64_t, std::optional<int64_t>>;

int64_t propertySeconds(const IcalLibrary& ical, icalproperty* property, icaltimetype value,
                        FileZones& zones, icalcomponent* root) {
    return utcSeconds(ical, value, frameOf(ical, property, value, zones, root));
}

std::optional<Timing> timingOf(const IcalLibrary& ical, const Vevent& item, FileZones& zones) {
    icaltimetype wall{};
    icalproperty* startProperty = ical.firstProperty(item.event, ICAL_DTSTART_PROPERTY);
    if (startProperty) {
        wall = ical.dtstart(startProperty);
    } else if ((startProperty = ical.firstProperty(item.event, ICAL_RECURRENCEID_PROPERTY))) {
        // An override that keeps its instance's time.
        wall = ical.recurrenceId(startProperty);
    }
    if (wall.year == 0) return std::nullopt;
    Timing timing{wall, frameOf(ical, startProperty, wall, zones, item.root), 0, 0};
    timing.start = utcSeconds(ical, wall, timing.frame);
    if (icalproperty* end = ical.firstProperty(item.event, ICAL_DTEND_PROPERTY)) {
        timing.length =
            propertySeconds(ical, end, ical.dtend(end), zones, item.root) - timing.start;
    } else if (icalproperty* duration = ical.firstProperty(item.event, ICAL_DURATION_PROPERTY)) {
        timing.length = durationSeconds(ical.duration(duration));
    } else if (wall.is_date) {
        timing.length = 86400;
    }
    timing.length = std::max<int64_t>(timing.length, 0);
    return timing;
}

// The last start UNTIL allows; a date allows its whole day.
int64_t untilSeconds(const IcalLibrary& ical, icaltimetype until, const Timing& timing) {
    if (ical.isUtc(until)) return utcSeconds(ical, until, utcFrame);
    if (until.is_date && !timing.wall.is_date) {
        until.is_date = 0;
        until.hour = 23, until.minute = 59, until.second = 59;
    }
    return utcSeconds(ical, until, until.is_date ? TimeFrame{} : timing.frame);
}

// The longest a period of each frequency lasts, from SECONDLY to YEARLY; 0 for no frequency.
double periodSeconds(const icalrecurrencetype& rule) {
    constexpr double longest[] = {1, 60, 3600, 86400, 7 * 86400, 31 * 86400, 366 * 86400};
    if (rule.freq < ICAL_SECONDLY_RECURRENCE || rule.freq > ICAL_YEARLY_RECURRENCE) return 0;
    return longest[rule.freq] * std::max<short>(rule.interval, 1);
}

// The periods that the rules of one series may still walk, all of them together: one rule or a
// thousand cost the same.
struct SeriesAllowance {
    double periods = seriesInstanceCap;
};

icaltimetype wallTime(double seconds, bool isDate) {
    // Years 1 to 9999, the range of an iCalendar time.
    auto clamped = time_t(std::clamp(seconds, -62135596800.0, 253402300799.0));
    struct tm fields;
    gmtime_r(&clamped, &fields);
    icaltimetype wall{};
    wall.year = fields.tm_year + 1900;
    wall.month = fields.tm_mon + 1;
    wall.day = fields.tm_mday;
    wall.is_date = isDate;
    if (!isDate)
        wall.hour = fields.tm_hour, wall.minute = fields.tm_min, wall.second = fields.tm_sec;
    return wall;
}

// libical walks a rule period by period, also through the periods its BY parts leave out, and
// one step can take it years on (a MINUTELY rule for the 30th of February): the walk is ended
// by an UNTIL of its own, in wall-clock time, two days past the window's end whatever the zone,
// and after the periods the series has left from the walk's start.
double walkEndSeconds(const icalrecurrencetype& rule, double walkStart, double windowEndMs,
                      double periods) {
    double end = std::floor(windowEndMs / 1000) + 2 * 86400;
    if (double period = periodSeconds(rule)) end = std::min(end, walkStart + period * periods);
    return end;
}

// How many whole Gregorian cycles the walk from first to end is moved back, so that libical
// walks it at all: as many as bring its end to libical's last year, without taking its start
// before 1583, where libical's calendar turns Julian.
int walkCycles(const icaltimetype& first, const icaltimetype& end) {
    int cycles = cyclesPastIcalYears(end.year);
    return std::max(0, std::min(cycles, (first.year - 1583) / cycleYears));
}

// The rule's instances from the item's start up to the window's end. COUNT and UNTIL are applied
// here, in UTC, rather than by libical, which compares UNTIL with wall-clock times.
void addRuleInstances(const IcalLibrary& ical, icalrecurrencetype rule, const Timing& timing,
                      double windowEndMs, SeriesAllowance& allowance, const FileBudget& budget,
                      Instances& instances) {
    unsigned limit = seriesInstanceCap;
    if (rule.count > 0) limit = std::min<unsigned>(limit, rule.count);
    std::optional<int64_t> until;
    if (rule.until.year != 0) until = untilSeconds(ical, rule.until, timing);
    double walkStart = utcSeconds(ical, timing.wall, utcFrame);
    double walkEnd = walkEndSeconds(rule, walkStart, windowEndMs, allowance.periods);
    if (walkEnd <= walkStart) return;
    icaltimetype first = timing.wall;
    first.zone = nullptr;
    rule.count = 0;
    rule.until = wallTime(walkEnd, first.is_date);
    int cycles = walkCycles(first, rule.until);
    first.year -= cycles * cycleYears;
    rule.until.year -= cycles * cycleYears;
    icalrecur_iterator* iterator = ical.newIterator(rule, first);
    if (!iterator) return;
    // The series keeps its first seriesInstanceCap instances, whichever rules they come from.
    std::optional<int64_t> last;
    if (instances.size() >= seriesInstanceCap) last = std::prev(instances.end())->first;
    unsigned seen = 1;  // the item's own start always counts as the first
    double walked = walkStart;
    // Steps are bounded too, should the iterator ever stop advancing.
    for (unsigned steps = 0; seen < limit && steps <= seriesInstanceCap; ++steps) {
        if (steps % 1024 == 1023 && spent(budget)) break;
        icaltimetype wall = ical.nextInstance(iterator);
        if (wall.year == 0) {
            walked = walkEnd;
            break;
        }
        wall.year += cycles * cycleYears;
        walked = utcSeconds(ical, wall, utcFrame);
        int64_t start = utcSeconds(ical, wall, timing.frame);
        if (start <= timing.start) continue;
        if ((until && start > *until) || start * 1000.0 >= windowEndMs) break;
        if (last && start > *last) break;
        instances.emplace(start, std::nullopt);
        ++seen;
    }
    ical.freeIterator(iterator);
    if (double period = periodSeconds(rule))
        allowance.periods -= std::min(allowance.periods, std::ceil((walked - walkStart) / period));
}

// Only the series' first seriesInstanceCap instances are kept.
void keepFirst(Instances& instances) {
    if (instances.size() <= seriesInstanceCap) return;
    instances.erase(std::next(instances.begin(), seriesInstanceCap), instances.end());
}

void addDates(const IcalLibrary& ical, const Vevent& item, FileZones& zones, double windowEndMs,
              const FileBudget& budget, Instances& instances) {
    unsigned count = 0;
    for (icalproperty* property = ical.firstProperty(item.event, ICAL_RDATE_PROPERTY); property;
         property = ical.nextProperty(item.event, ICAL_RDATE_PROPERTY)) {
        if (++count % 1024 == 0 && spent(budget)) return;
        icaldatetimeperiodtype date = ical.rdate(property);
        bool period = date.time.year == 0;
        icaltimetype wall = period ? date.period.start : date.time;
        if (wall.year == 0) continue;
        int64_t start = propertySeconds(ical, property, wall, zones, item.root);
        if (start * 1000.0 >= windowEndMs) continue;
        std::optional<int64_t> end;
        if (period && date.period.end.year != 0)
            end = propertySeconds(ical, property, date.period.end, zones, item.root);
        else if (period)
            end = start + durationSeconds(date.period.duration);
        instances.emplace(start, end);
    }
}

// libical's own EXDATE getter looks the TZID up in its process-wide zone table, unlocked, which
// other reader threads may be filling: the value is read as it stands, its frame found here.
icaltimetype exdateOf(const IcalLibrary& ical, icalproperty* property) {
    icalvalue* value = ical.value(property);
    return value ? ical.dateTimeValue(value) : icaltimetype{};
}

std::set<int64_t> excludedStarts(const IcalLibrary& ical, const Vevent& item, FileZones& zones,
                                 const FileBudget& budget) {
    std::set<int64_t> excluded;
    unsigned count = 0;
    for (icalproperty* property = ical.firstProperty(item.event, ICAL_EXDATE_PROPERTY); property;
         property = ical.nextProperty(item.event, ICAL_EXDATE_PROPERTY)) {
        if (++count % 1024 == 0 && spent(budget)) break;
        excluded.insert(
            propertySeconds(ical, property, exdateOf(ical, property), zones, item.root));
    }
    return excluded;
}

bool recurs(const IcalLibrary& ical, icalcomponent* event) {
    return ical.firstProperty(event, ICAL_RRULE_PROPERTY) ||
           ical.firstProperty(event, ICAL_RDATE_PROPERTY);
}

// All instance starts of a series that could reach into the window.
Instances seriesInstances(const IcalLibrary& ical, const Vevent& item, FileZones& zones,
                          const Timing& timing, double windowEndMs, const FileBudget& budget) {
    Instances instances{{timing.start, std::nullopt}};
    if (!recurs(ical, item.event)) return instances;
    SeriesAllowance allowance;
    for (icalproperty* property = ical.firstProperty(item.event, ICAL_RRULE_PROPERTY);
         property && allowance.periods > 0 && !spent(budget);
         property = ical.nextProperty(item.event, ICAL_RRULE_PROPERTY)) {
        addRuleInstances(ical, ical.rrule(property), timing, windowEndMs, allowance, budget,
                         instances);
        keepFirst(instances);
    }
    addDates(ical, item, zones, windowEndMs, budget, instances);
    for (int64_t start : excludedStarts(ical, item, zones, budget))
        instances.erase(start);
    return instances;
}

// An override with RANGE=THISANDFUTURE: every later instance of its series moves as its own did,
// and lasts and reads as it does.
struct FutureOverride {
    int64_t shift;
    int64_t length;
    const Vevent* item;
};

bool thisAndFuture(const IcalLibrary& ical, icalproperty* recurrenceId) {
    icalparameter* range = ical.firstParameter(recurrenceId, ICAL_RANGE_PARAMETER);
    return range && ical.range(range) == ICAL_RANGE_THISANDFUTURE;
}

class FileReader {
  public:
    FileReader(const IcalLibrary& ical, const EKSourceObject& source, const Window& window)
        : ical_(ical),
          source_(source),
          window_(window),
          budget_(startFileBudget()),
          zones_(ical, budget_) {}

    std::vector<EKEventObject> read(icalcomponent* top) {
        collect(top);
        for (const Vevent& item : items_)
            noteOverride(item);
        for (const Vevent& item : items_) {
            if (spent(budget_)) break;
            expand(item);
        }
        return std::move(occurrences_);
    }

  private:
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

    std::string uidOf(icalcomponent* event) {
        icalproperty* uid = ical_.firstProperty(event, ICAL_UID_PROPERTY);
        const char* value = uid ? ical_.uid(uid) : nullptr;
        return value ? value : "";
    }

    void noteOverride(const Vevent& item) {
        icalproperty* id = ical_.firstProperty(item.event, ICAL_RECURRENCEID_PROPERTY);
        std::string uid = uidOf(item.event);
        if (!id || uid.empty()) return;
        int64_t instance = propertySeconds(ical_, id, ical_.recurrenceId(id), zones_, item.root);
        replaced_[uid].insert(instance);
        if (!thisAndFuture(ical_, id)) return;
        if (std::optional<Timing> timing = timingOf(ical_, item, zones_))
            futures_[uid][instance] = {timing->start - instance, timing->length, &item};
    }

    const std::shared_ptr<const EventItem>& shared(const Vevent& item) {
        auto& slot = read_[item.event];
        if (!slot) slot = readItem(ical_, item.event, source_);
        return slot;
    }

    void add(const Vevent& item, int64_t start, int64_t end) {
        if (selects(window_, start * 1000.0, end * 1000.0))
            occurrences_.push_back({shared(item), double(start), double(end)});
    }

    void expand(const Vevent& item) {
        std::optional<Timing> timing = timingOf(ical_, item, zones_);
        if (!timing || spent(budget_)) return;
        if (ical_.firstProperty(item.event, ICAL_RECURRENCEID_PROPERTY))
            return add(item, timing->start, timing->start + timing->length);
        std::string uid = uidOf(item.event);
        auto replaced = replaced_.find(uid);
        auto futures = futures_.find(uid);
        // Instances that an override moves back into the window are looked for past its end.
        double reachMs = window_.endMs;
        if (futures != futures_.end())
            for (const auto& [instance, future] : futures->second)
                reachMs = std::max(reachMs, window_.endMs - future.shift * 1000.0);
        Instances instances = seriesInstances(ical_, item, zones_, *timing, reachMs, budget_);
        // Cut short by the budget, the series may lack some of its exceptions: it is left out.
        if (spent(budget_)) return;
        for (const auto& [start, periodEnd] : instances) {
            if (replaced != replaced_.end() && replaced->second.count(start)) continue;
            const FutureOverride* future = nullptr;
            if (futures != futures_.end()) {
                auto later = futures->second.upper_bound(start);
                if (later != futures->second.begin()) future = &std::prev(later)->second;
            }
            if (future)
                add(*future->item, start + future->shift, start + future->shift + future->length);
            else
                add(item, start, std::max(start, periodEnd.value_or(start + timing->length)));
        }
    }

    const IcalLibrary& ical_;
    const EKSourceObject& source_;
    const Window& window_;
    FileBudget budget_;
    FileZones zones_;
    std::vector<Vevent> items_;
    std::map<std::string, std::set<int64_t>> replaced_;
    std::map<std::string, std::map<int64_t, FutureOverride>> futures_;
    std::map<icalcomponent*, std::shared_ptr<const EventItem>> read_;
    std::vector<EKEventObject> occurrences_;
};

}  // namespace

std::vector<EKEventObject> documentOccurrences(std::string_view text, const EKSourceObject& source,
                                               const Window& window) {
    const IcalLibrary* library = icalLibrary();
    if (!library) return {};
    const IcalLibrary& ical = *library;
    icalcomponent* top = parseFile(ical, text);
    if (!top) return {};
    std::vector<EKEventObject> occurrences = FileReader(ical, source, window).read(top);
    ical.freeComponent(top);
    return occurrences;
}
