#include "platform/linux/calendar/ical/occurrences.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/document.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/rules/recurrence.h"
#include "platform/linux/calendar/ical/thread_held.h"
#include "platform/linux/calendar/ical/zones/frames.h"

namespace ical {

namespace {

// A VEVENT with the zones of its calendar, and its event's index once one of its occurrences is
// selected.
struct Item {
    const Vevent* event;
    CalendarZones* zones;
    mutable uint32_t index;  // set as the read goes
};

constexpr uint32_t noIndex = UINT32_MAX;

// When an item's instances happen: its start in its own frame, and how long each lasts.
struct Timing {
    TimeValue value;
    Frame frame;
    int64_t start;                    // UTC
    std::optional<int64_t> length;    // exact: from DTEND
    std::optional<Duration> nominal;  // from DURATION, or a day for a date without an end
};

// One instance: its wall-clock start in the series' frame, its instant, and the end of an RDATE
// period.
struct Instance {
    int64_t wall;
    std::optional<int64_t> periodEnd;
};

// By instant, ascending; of two at one instant the one found first.
using Instances = std::vector<std::pair<int64_t, Instance>>;

// Its end, at least its start.
int64_t endOf(const Timing& timing, int64_t wall, int64_t start) {
    int64_t end = start;
    if (timing.length)
        end = start + *timing.length;
    else if (timing.nominal)
        end = endAfter(wall, timing.frame, *timing.nominal);
    return std::max(end, start);
}

std::optional<Timing> timingOf(const Item& item) {
    const Vevent& event = *item.event;
    // An override without DTSTART keeps its instance's time.
    const std::optional<TimeValue>& value = event.start ? event.start : event.recurrenceId;
    if (!value) return std::nullopt;
    Timing timing{*value, item.zones->frameOf(*value), 0, std::nullopt, std::nullopt};
    timing.start = utcOf(value->wall, timing.frame);
    if (event.end) {
        timing.length = utcOf(event.end->wall, item.zones->frameOf(*event.end)) - timing.start;
    } else if (event.duration) {
        timing.nominal = event.duration;
    } else if (value->isDate) {
        timing.nominal = Duration{1, 0, false};
    }
    return timing;
}

// How an EXDATE or RECURRENCE-ID names an instance of a series: a date names the instances of
// that day, a floating time (or one in a zone found nowhere) the instance at that wall-clock
// time, both in the series' frame; a UTC or zoned time the instance at that instant.
struct Anchor {
    enum { day, wall, instant } kind;
    int64_t value;
    int64_t utc;  // where it falls, for the overrides that move later instances too
};

Anchor anchorOf(const TimeValue& value, CalendarZones& zones, const Frame& series) {
    if (value.isDate)
        return {Anchor::day, floorDiv(value.wall, secondsPerDay), utcOf(value.wall, series)};
    Frame frame = zones.frameOf(value);
    if (frame.kind == FrameKind::floating)
        return {Anchor::wall, value.wall, utcOf(value.wall, series)};
    int64_t utc = utcOf(value.wall, frame);
    return {Anchor::instant, utc, utc};
}

// The instances that a list of anchors names, looked up by each of the three ways.
class Named {
  public:
    void add(const Anchor& anchor) {
        (anchor.kind == Anchor::day    ? days_
         : anchor.kind == Anchor::wall ? walls_
                                       : instants_)
            .push_back(anchor.value);
    }

    void sort() {
        for (auto* list : {&days_, &walls_, &instants_})
            std::sort(list->begin(), list->end());
    }

    bool names(int64_t start, const Instance& instance) const {
        return has(instants_, start) || has(walls_, instance.wall) ||
               has(days_, floorDiv(instance.wall, secondsPerDay));
    }

  private:
    static bool has(const std::vector<int64_t>& list, int64_t value) {
        return !list.empty() && std::binary_search(list.begin(), list.end(), value);
    }

    std::vector<int64_t> days_, walls_, instants_;
};

// An override and what it stands for in its series.
struct Override {
    const Item* item;
    TimeValue recurrenceId;
    bool thisAndFuture;
};

// The span of wall-clock time whose instances can reach into the window.
struct WallSpan {
    int64_t from, to;
};

// Time zones are less than a day and a half from UTC: two days cover every frame.
constexpr int64_t frameMargin = 2 * secondsPerDay;

// The longest an instance can last, for where a walk may begin.
int64_t longestLength(const Timing& timing) {
    constexpr int64_t longest = int64_t(1) << 40;
    int64_t length = 0;
    if (timing.length) length = *timing.length;
    if (timing.nominal && !timing.nominal->negative)
        length = timing.nominal->days * secondsPerDay + timing.nominal->seconds;
    return std::clamp<int64_t>(length, 0, longest);
}

// The whole second at or before (or after) a time in milliseconds, within a range far wider
// than any date (and without the C library's floor, which would need libm).
int64_t wholeSeconds(double ms, bool up) {
    double seconds = std::clamp(ms / 1000, -1e15, 1e15);
    auto whole = int64_t(seconds);
    if (!up && double(whole) > seconds) --whole;
    if (up && double(whole) < seconds) ++whole;
    return whole;
}

// What a reader thread keeps from one document to the next: the document read and the lists of
// its expansion, their memory used again.
struct Scratch {
    Document document;
    std::vector<CalendarZones> zones;
    std::vector<Item> items;
    Instances instances;
};

class DocumentReader {
  public:
    DocumentReader(const Window& window, Notes* notes, Scratch& scratch)
        : window_(window),
          notes_(notes),
          windowStart_(wholeSeconds(window.startMs, false)),
          windowEnd_(wholeSeconds(window.endMs, true)),
          zones_(scratch.zones),
          items_(scratch.items),
          instances_(scratch.instances) {}

    Occurrences read(const Document& document) {
        unsigned zonesUsed = 0;
        zones_.clear();
        items_.clear();
        zones_.reserve(document.calendars.size());
        items_.reserve(document.events.size());
        bool overrides = false;
        for (const Calendar& calendar : document.calendars) {
            zones_.emplace_back(calendar, zonesUsed);
            for (const Vevent& event : calendar.events) {
                items_.push_back({&event, &zones_.back(), noIndex});
                overrides |= event.recurrenceId.has_value();
            }
        }
        if (overrides)
            for (const Item& item : items_)
                noteOverride(item);
        for (Item& item : items_)
            expand(item);
        return std::move(read_);
    }

  private:
    void noteOverride(const Item& item) {
        const Vevent& event = *item.event;
        if (!event.recurrenceId || !event.uid || event.uid->empty()) return;
        overrides_[*event.uid].push_back({&item, *event.recurrenceId, event.thisAndFuture});
    }

    // The first series of a UID, the items looked through once for the few documents that need
    // it.
    const Item* seriesOf(std::string_view uid) {
        if (!seriesListed_) {
            seriesListed_ = true;
            for (const Item& item : items_)
                if (!item.event->recurrenceId && item.event->uid)
                    series_.try_emplace(*item.event->uid, &item);
        }
        auto found = series_.find(uid);
        return found == series_.end() ? nullptr : found->second;
    }

    // An override without DTSTART starts at its RECURRENCE-ID and, without an end of its own,
    // lasts as long as its series' instances.
    std::optional<Timing> overrideTiming(const Item& item) {
        std::optional<Timing> timing = timingOf(item);
        const Vevent& event = *item.event;
        if (!timing || event.start || event.end || event.duration || !event.uid) return timing;
        const Item* series = seriesOf(*event.uid);
        if (!series) return timing;
        if (std::optional<Timing> whole = timingOf(*series)) {
            timing->length = whole->length;
            timing->nominal = whole->nominal;
        }
        return timing;
    }

    // Its event's index, read the first time one of its occurrences is selected.
    uint32_t eventIndex(const Item& item) {
        if (item.index == noIndex) {
            item.index = uint32_t(read_.events.size());
            read_.events.push_back(eventOf(*item.event));
        }
        return item.index;
    }

    void add(const Item& item, int64_t start, int64_t end) {
        if (selects(window_, start * 1000.0, end * 1000.0))
            read_.list.push_back({eventIndex(item), start, end});
    }

    void expand(const Item& item) {
        const Vevent& event = *item.event;
        std::optional<Timing> timing = event.recurrenceId ? overrideTiming(item) : timingOf(item);
        if (!timing) return;
        if (event.recurrenceId) {
            int64_t wall = timing->value.wall;
            return add(item, timing->start, endOf(*timing, wall, timing->start));
        }
        Instances& instances = seriesInstances(item, *timing);
        const std::vector<Override>* overrides = nullptr;
        if (event.uid) {
            auto found = overrides_.find(*event.uid);
            if (found != overrides_.end()) overrides = &found->second;
        }
        if (!overrides) {
            // Most documents hold one series: its instances are listed without growing the list.
            if (read_.list.empty()) read_.list.reserve(instances.size());
            for (const auto& [start, instance] : instances)
                add(item, start, instanceEnd(*timing, start, instance));
            return;
        }
        listWithOverrides(item, *timing, instances, *overrides);
    }

    int64_t instanceEnd(const Timing& timing, int64_t start, const Instance& instance) {
        if (instance.periodEnd) return std::max(start, *instance.periodEnd);
        return endOf(timing, instance.wall, start);
    }

    // Replaced instances are left out; an instance after an override of RANGE=THISANDFUTURE
    // moves as the override's own instance moved, and lasts and reads as the override.
    void listWithOverrides(const Item& item, const Timing& timing, const Instances& instances,
                           const std::vector<Override>& overrides) {
        struct Future {
            int64_t shift, length;
            const Item* item;
        };
        Named replaced;
        std::map<int64_t, Future> futures;
        for (const Override& one : overrides) {
            Anchor anchor = anchorOf(one.recurrenceId, *one.item->zones, timing.frame);
            replaced.add(anchor);
            if (!one.thisAndFuture) continue;
            if (std::optional<Timing> moved = overrideTiming(*one.item)) {
                int64_t end = endOf(*moved, moved->value.wall, moved->start);
                futures[anchor.utc] = {moved->start - anchor.utc, end - moved->start, one.item};
            }
        }
        replaced.sort();
        for (const auto& [start, instance] : instances) {
            if (replaced.names(start, instance)) continue;
            auto later = futures.upper_bound(start);
            if (later != futures.begin()) {
                const Future& future = std::prev(later)->second;
                int64_t moved = start + future.shift;
                add(*future.item, moved, moved + future.length);
            } else {
                add(item, start, instanceEnd(timing, start, instance));
            }
        }
    }

    // Every instance of a series that can reach into the window: at most seriesInstanceCap of
    // them, from where the window's instances can begin.
    Instances& seriesInstances(const Item& item, const Timing& timing) {
        const Vevent& event = *item.event;
        Instances& instances = instances_;
        instances.clear();
        WallSpan span{wallOf(windowStart_, timing.frame) - longestLength(timing) - frameMargin,
                      wallOf(windowEnd_, timing.frame) + frameMargin};
        if (timing.value.wall <= span.to)
            instances.push_back({timing.start, Instance{timing.value.wall, std::nullopt}});
        unsigned looked = 0;
        uint64_t work = 0;  // of the series' rules together: a rule gets what those before left
        for (std::string_view text : event.rules) {
            if (work >= rulePeriodCap) {
                note(event, "its rules stop after " + std::to_string(rulePeriodCap) + " steps");
                break;
            }
            std::optional<RecurrenceRule> rule = parseRecurrenceRule(text);
            if (!rule) {  // other calendar scales, or no rule at all
                note(event, "a rule not followed: RRULE:" + std::string(text));
                continue;
            }
            work += addRuleInstances(*rule, timing, span, looked, instances);
        }
        addDates(item, timing, span, looked, instances);
        if (looked >= seriesInstanceCap)
            note(event, "stops after " + std::to_string(seriesInstanceCap) + " instances");
        // A rule's walk gives its instances in order; only more of them, or dates, need a sort.
        auto earlier = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(instances.begin(), instances.end(), earlier))
            std::stable_sort(instances.begin(), instances.end(), earlier);
        instances.erase(
            std::unique(instances.begin(), instances.end(),
                        [](const auto& a, const auto& b) { return a.first == b.first; }),
            instances.end());
        removeExcluded(item, timing, instances);
        return instances;
    }

    // The walk's work.
    uint64_t addRuleInstances(const RecurrenceRule& rule, const Timing& timing,
                              const WallSpan& span, unsigned& looked, Instances& instances) {
        std::optional<int64_t> until;
        if (rule.until && rule.until->isUtc) until = rule.until->wall;
        RuleWalk walk(rule, timing.value.wall, timing.value.isDate, span.from);
        while (looked < seriesInstanceCap) {
            std::optional<int64_t> wall = walk.next();
            if (!wall || *wall > span.to) break;
            ++looked;
            int64_t start = utcOf(*wall, timing.frame);
            if (until && start > *until) break;
            instances.push_back({start, Instance{*wall, std::nullopt}});
        }
        return walk.work();
    }

    void addDates(const Item& item, const Timing& timing, const WallSpan& span, unsigned& looked,
                  Instances& instances) {
        for (const DateOrPeriod& date : item.event->dates) {
            if (looked >= seriesInstanceCap) return;
            Frame frame = item.zones->frameOf(date.start);
            int64_t start = utcOf(date.start.wall, frame);
            if (start >= windowEnd_) continue;
            std::optional<int64_t> end;
            if (date.end)
                end = utcOf(date.end->wall, item.zones->frameOf(*date.end));
            else if (date.length)
                end = endAfter(date.start.wall, frame, *date.length);
            int64_t wall = wallOf(start, timing.frame);
            if (!end && wall < span.from) continue;
            if (end && *end < windowStart_) continue;
            ++looked;
            instances.push_back({start, Instance{wall, end}});
        }
    }

    void removeExcluded(const Item& item, const Timing& timing, Instances& instances) {
        if (item.event->exdates.empty()) return;
        Named excluded;
        for (const TimeValue& value : item.event->exdates)
            excluded.add(anchorOf(value, *item.zones, timing.frame));
        excluded.sort();
        std::erase_if(instances,
                      [&](const auto& entry) { return excluded.names(entry.first, entry.second); });
    }

    void note(const Vevent& event, const std::string& text) {
        if (notes_)
            notes_->push_back("series " + std::string(event.uid.value_or("without UID")) + ": " +
                              text);
    }

    const Window& window_;
    Notes* notes_;
    int64_t windowStart_, windowEnd_;
    std::vector<CalendarZones>& zones_;
    std::vector<Item>& items_;
    Instances& instances_;
    bool seriesListed_ = false;
    std::map<std::string_view, const Item*> series_;
    std::map<std::string_view, std::vector<Override>> overrides_;
    Occurrences read_;
};

}  // namespace

Occurrences occurrencesIn(std::string_view text, const Window& window, Notes* notes) {
    std::unique_ptr<Scratch>& held = threadHeld<Scratch>();
    Scratch& scratch = *held;
    startZoneLookups();
    parseDocument(text, scratch.document, notes);
    if (notes && scratch.document.calendars.empty())
        notes->push_back("holds no VEVENT with a start");
    Occurrences read = DocumentReader(window, notes, scratch).read(scratch.document);
    // What a large document took is given back: only the memory of ordinary ones is kept.
    constexpr size_t keptTextSize = 64 << 10, keptInstances = 4096;
    if (text.size() > keptTextSize || scratch.instances.capacity() > keptInstances) held.reset();
    return read;
}

}  // namespace ical
