// The items of EDS's calendars, asked of the calendar factory and each calendar's backend.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "platform/linux/calendar/eds/eds_bus.h"
#include "platform/linux/calendar/eds/eds_calendars.h"
#include "platform/linux/calendar/eds/item_text.h"

namespace {

constexpr const char* factoryPath = "/org/gnome/evolution/dataserver/CalendarFactory";
constexpr const char* factoryInterface = "org.gnome.evolution.dataserver.CalendarFactory";
constexpr const char* calendarInterface = "org.gnome.evolution.dataserver.Calendar";
// EDS answers from its own copies, so this is only reached when it is stuck, as it can be
// loading a calendar; the others are still read.
constexpr auto calendarTime = std::chrono::seconds(5);
// Documents of about this many content lines: few enough that the engine's caps never cut one,
// many enough that a large calendar keeps the reader threads busy.
constexpr size_t linesPerDocument = 2048;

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
// every zone, and the occurrence rules then select exactly.
std::vector<std::string> queriesFor(const Window& window) {
    constexpr double margin = 2 * 86400;
    constexpr double longWindowMs = 31 * 86400 * 1000.0;
    if (window.endMs - window.startMs > longWindowMs) return {"#t"};
    std::string range = "(occur-in-time-range? (make-time \"" +
                        utcText(window.startMs / 1000 - margin) + "\") (make-time \"" +
                        utcText(window.endMs / 1000 + margin) + "\"))";
    return {"(and (not (has-recurrences?)) " + range + ")", "(has-recurrences?)"};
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

std::optional<Backend> openBackend(const std::string& uid, Clock::time_point deadline) {
    Reply opened = callEds(deadline, edsNames().factory, factoryPath, factoryInterface,
                           "OpenCalendar", uid.c_str());
    const char *path = nullptr, *name = nullptr;
    if (!opened || sdBus()->sd_bus_message_read(opened.get(), "ss", &path, &name) < 0)
        return std::nullopt;
    Backend backend{name, path};
    if (!callEds(deadline, backend.name, path, calendarInterface, "Open")) return std::nullopt;
    return backend;
}

void readCalendar(const EKCalendarObject& calendar, const std::vector<std::string>& queries,
                  std::vector<Document>& documents) {
    Clock::time_point deadline = Clock::now() + calendarTime;
    std::optional<Backend> backend = openBackend(calendar.edsSource, deadline);
    if (!backend) return;
    const char* path = backend->path.c_str();
    std::vector<Reply> replies;  // hold the items' text
    std::vector<std::string_view> items;
    bool complete = true;
    for (const std::string& query : queries) {
        replies.push_back(callEds(deadline, backend->name, path, calendarInterface, "GetObjectList",
                                  query.c_str()));
        complete = replies.back() && readStrings(replies.back().get(), items) && complete;
    }
    std::vector<ItemFacts> facts;
    facts.reserve(items.size());
    std::set<std::string> tzids;
    for (std::string_view item : items) {
        facts.push_back(itemFacts(item));
        tzids.insert(facts.back().tzids.begin(), facts.back().tzids.end());
    }
    // The calendar's own definitions, as a folder's file carries them; EDS answers its built-in
    // ones for the other names it knows.
    std::map<std::string, std::string, std::less<>> zones;
    for (const std::string& tzid : tzids) {
        if (!complete) break;
        Reply zone =
            callEds(deadline, backend->name, path, calendarInterface, "GetTimezone", tzid.c_str());
        const char* text = nullptr;
        if (zone && sdBus()->sd_bus_message_read(zone.get(), "s", &text) >= 0)
            zones.emplace(tzid, text);
    }
    sendEds(backend->name, path, calendarInterface, "Close");
    // A calendar that stopped answering half way reads as empty, not as half of its items.
    if (!complete) return;
    std::vector<Document> read =
        itemDocuments(items, facts, zones, calendar.source, linesPerDocument);
    std::move(read.begin(), read.end(), std::back_inserter(documents));
}

}  // namespace

std::vector<Document> edsItems(const std::vector<EKCalendar>& calendars, const Window& window) {
    std::vector<Document> documents;
    std::vector<std::string> queries = queriesFor(window);
    for (EKCalendar calendar : calendars)
        if (!calendar->edsSource.empty() && Clock::now() < edsEnd())
            readCalendar(*calendar, queries, documents);
    return documents;
}
