// The items of EDS's calendars, asked of the calendar factory and each calendar's backend.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "platform/linux/calendar/eds/calendars.h"
#include "platform/linux/calendar/eds/eds_bus.h"
#include "platform/linux/calendar/eds/limits.h"
#include "platform/linux/calendar/ical/zones/zone.h"
#include "platform/linux/calendar/item_batches.h"
#include "platform/linux/diagnostics.h"

namespace eds {

namespace {

constexpr const char* factoryPath = "/org/gnome/evolution/dataserver/CalendarFactory";
constexpr const char* factoryInterface = "org.gnome.evolution.dataserver.CalendarFactory";
constexpr const char* calendarInterface = "org.gnome.evolution.dataserver.Calendar";

// A time as make-time reads it, within the years an iCalendar time can have.
std::string utcText(double seconds) {
    auto value = time_t(std::clamp(seconds, -62135596800.0, 253402300799.0));
    struct tm fields;
    gmtime_r(&value, &fields);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02dZ", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return buffer;
}

// EDS tests a time range by expanding each item it may hold, which costs more than handing out
// every item over a long window, and more than handing out every series over a short one. So a
// short window asks for the single items that can occur in it and for every series, whole (an
// instance moved out of the window then does not leave its old time in); a long one for all. EDS
// reads floating times in UTC, the store in the local zone: two days more on either side cover
// every zone, and the occurrence rules then select exactly. EDS's time ranges miss the items
// after 2038-01-19T03:14:07Z, so a range that reaches past it is also asked for all.
std::vector<std::string> queriesFor(const ical::Window& window) {
    constexpr double margin = 2 * 86400;
    constexpr double longWindowMs = 31 * 86400 * 1000.0;
    constexpr double lastRangeSecond = 2147483647;
    if (window.endMs - window.startMs > longWindowMs ||
        window.endMs / 1000 + margin > lastRangeSecond)
        return {"#t"};
    std::string range = "(occur-in-time-range? (make-time \"" +
                        utcText(window.startMs / 1000 - margin) + "\") (make-time \"" +
                        utcText(window.endMs / 1000 + margin) + "\"))";
    // The series first: their items are looked through while EDS finds the single ones.
    return {"(has-recurrences?)", "(and (not (has-recurrences?)) " + range + ")"};
}

// The strings of an "as" reply, pointing into it.
bool readStrings(sd_bus_message* message, std::vector<std::string_view>& strings) {
    const SdBus& sd = *sdBus();
    if (sd.sd_bus_message_enter_container(message, 'a', "s") <= 0) return false;
    const char* text = nullptr;
    while (sd.sd_bus_message_read_basic(message, 's', &text) > 0)
        strings.emplace_back(text);
    return true;
}

// One calendar's backend, opened through the factory.
struct Backend {
    std::string name;
    std::string path;
};

// One calendar's reading, a call at a time, each answer starting the next call: the calendar
// opened through the factory, its backend opened, each query, the zones its items name, closed.
// The calendars are read side by side.
// The engine reads a name the zone database knows with the database, whatever the calendar's
// definition says, unless the database knows it only as a fixed offset (EST and the like): only
// the other names need EDS's definition.
bool needsDefinition(const std::string& tzid) {
    const ical::Zone* known = ical::databaseZone(tzid);
    return !known || !ical::offsetChangesAfter(*known, 0);
}

class CalendarRead {
  public:
    CalendarRead(const EKSourceObject& account, const std::string& uid,
                 const std::vector<std::string>& queries)
        : account_(account), uid_(uid), queries_(queries), deadline_(Clock::now() + calendarTime) {}

    void start() {
        call(edsNames().factory, factoryPath, factoryInterface, "OpenCalendar", uid_.c_str(),
             &CalendarRead::opened);
    }

    bool done() const { return !pending_; }

    // The items as documents; none when a step failed or ran out of time.
    std::vector<calendar::SourceText> documents() {
        if (!complete_) {
            diagnostics::note("eds: calendar " + uid_ + ": left out, EDS failed to serve it");
            return {};
        }
        diagnostics::note("eds: calendar " + uid_ + ": " + std::to_string(items_.size()) +
                          " items, " + std::to_string(zones_.size()) + " zones from EDS");
        std::vector<calendar::SourceText> texts =
            calendar::itemDocuments(items_, facts_, zones_, &account_, linesPerDocument);
        if (diagnostics::enabled())
            for (size_t i = 0; i < texts.size(); ++i)
                texts[i].label = "eds: calendar " + uid_ + " batch " + std::to_string(i + 1);
        return texts;
    }

    const std::string& uid() const { return uid_; }

  private:
    using Step = void (CalendarRead::*)(sd_bus_message*);

    static int answered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* read = static_cast<CalendarRead*>(userdata);
        read->pending_ = false;
        // A zone EDS does not know is left to the zone database; any other failure ends the read.
        bool failed = sdBus()->sd_bus_message_is_method_error(reply, nullptr) > 0;
        if (failed && read->next_ != &CalendarRead::zoned)
            read->fail();
        else
            (read->*read->next_)(failed ? nullptr : reply);
        return 0;
    }

    void call(const std::string& destination, const char* path, const char* interface,
              const char* member, const char* argument, Step next) {
        next_ = next;
        pending_ = startEdsCall(deadline_, destination, path, interface, member, argument,
                                &CalendarRead::answered, this);
        if (!pending_) fail();
    }

    void callBackend(const char* member, const char* argument, Step next) {
        call(backend_.name, backend_.path.c_str(), calendarInterface, member, argument, next);
    }

    void fail() {
        complete_ = false;
        if (!backend_.path.empty()) close();
    }

    void opened(sd_bus_message* reply) {
        const char *path = nullptr, *name = nullptr;
        if (sdBus()->sd_bus_message_read(reply, "ss", &path, &name) < 0) return fail();
        backend_ = {name, path};
        callBackend("Open", nullptr, &CalendarRead::ready);
    }

    void ready(sd_bus_message*) { ask(); }

    void ask() {
        if (lists_.size() < queries_.size())
            return callBackend("GetObjectList", queries_[lists_.size()].c_str(),
                               &CalendarRead::listed);
        askZone();
    }

    void listed(sd_bus_message* reply) {
        lists_.emplace_back(sdBus()->sd_bus_message_ref(reply));
        size_t first = items_.size();
        if (!readStrings(reply, items_)) return fail();
        // The next query goes out before these items are looked through.
        bool last = lists_.size() == queries_.size();
        if (!last) ask();
        for (size_t i = first; i < items_.size(); ++i) {
            facts_.push_back(calendar::itemFacts(items_[i]));
            for (const std::string& tzid : facts_.back().tzids)
                if (needsDefinition(tzid)) tzids_.insert(tzid);
        }
        if (last) ask();
    }

    // The calendar's own definitions of the names the zone database does not know, as a folder's
    // file carries them; EDS answers its built-in ones for the other names it knows. Past the cap
    // a name is read as one that no definition comes with.
    void askZone() {
        if (tzids_.empty() || zones_.size() + failedZones_ >= calendarZoneCap) return close();
        asked_ = tzids_.extract(tzids_.begin()).value();
        next_ = &CalendarRead::zoned;
        pending_ = startEdsCall(deadline_, backend_.name, backend_.path.c_str(), calendarInterface,
                                "GetTimezone", asked_.c_str(), &CalendarRead::answered, this);
        if (!pending_) close();  // out of time: the items are all there
    }

    void zoned(sd_bus_message* reply) {
        const char* text = nullptr;
        if (reply && sdBus()->sd_bus_message_read(reply, "s", &text) >= 0)
            zones_.emplace(asked_, text);
        else
            ++failedZones_;
        askZone();
    }

    void close() { sendEds(backend_.name, backend_.path.c_str(), calendarInterface, "Close"); }

    const EKSourceObject& account_;
    const std::string& uid_;
    const std::vector<std::string>& queries_;
    const Clock::time_point deadline_;
    Backend backend_;
    Step next_ = nullptr;
    bool pending_ = false;
    bool complete_ = true;
    std::vector<Reply> lists_;  // hold the items' text
    std::vector<std::string_view> items_;
    std::vector<calendar::ItemFacts> facts_;
    std::set<std::string> tzids_;
    std::string asked_;
    size_t failedZones_ = 0;
    std::map<std::string, std::string, std::less<>> zones_;
};

}  // namespace

std::vector<calendar::SourceText> edsTexts(const std::vector<EKCalendar>& calendars,
                                           const calendar::Source& from,
                                           const std::vector<std::string>& uids,
                                           const ical::Window& window) {
    std::vector<std::string> queries = queriesFor(window);
    // Answers reach a read through the connection; should one still be due when the waiting
    // ends, the reads are kept for it.
    auto* reads = new std::vector<std::unique_ptr<CalendarRead>>;
    for (EKCalendar calendar : calendars)
        if (calendar->from == &from && !uids[calendar->location].empty())
            reads->push_back(std::make_unique<CalendarRead>(*calendar->source,
                                                            uids[calendar->location], queries));
    for (auto& read : *reads)
        read->start();
    auto allDone = [reads] {
        return std::all_of(reads->begin(), reads->end(), [](auto& read) { return read->done(); });
    };
    processEds(allDone);
    std::vector<calendar::SourceText> documents;
    for (auto& read : *reads) {
        if (!read->done()) {
            diagnostics::note("eds: calendar " + read->uid() + ": left out, no answer in time");
            continue;
        }
        std::vector<calendar::SourceText> more = read->documents();
        std::move(more.begin(), more.end(), std::back_inserter(documents));
    }
    if (allDone()) delete reads;
    return documents;
}

}  // namespace eds
