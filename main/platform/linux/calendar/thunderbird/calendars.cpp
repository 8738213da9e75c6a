/*
 * Lists the calendars that Thunderbird's profiles register as store handles, and later turns their
 * stored items into iCalendar texts. thunderbirdCalendars fills places as it makes the handles,
 * and thunderbirdTexts needs that same vector, since a handle's location is an index into it. The
 * texts are read by database: readWhole fills one DatabaseTexts for each, with ZoneOffsets giving
 * the UTC offsets its items need, and the results are joined on the calling thread.
 */
#include "platform/linux/calendar/thunderbird/calendars.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "platform/linux/calendar/ical/document.h"
#include "platform/linux/calendar/ical/file.h"
#include "platform/linux/calendar/ical/zones/frames.h"
#include "platform/linux/calendar/ical/zones/zone.h"
#include "platform/linux/calendar/side_threads.h"
#include "platform/linux/calendar/sqlite/library.h"
#include "platform/linux/calendar/thunderbird/database.h"
#include "platform/linux/calendar/thunderbird/limits.h"
#include "platform/linux/calendar/thunderbird/prefs.h"
#include "platform/linux/calendar/thunderbird/profiles.h"
#include "platform/linux/calendar/thunderbird/rebuild.h"
#include "platform/linux/diagnostics.h"

namespace thunderbird {

namespace {

using namespace ical;

long sourceTypeOf(RegistryKind kind) {
    switch (kind) {
        case RegistryKind::caldav:
            return EKSourceTypeCalDAV;
        case RegistryKind::ics:
            return EKSourceTypeSubscribed;
        case RegistryKind::storage:
            break;
    }
    return EKSourceTypeLocal;
}

// The zone of a VTIMEZONE's text, as the engine reads it from the same text.
std::shared_ptr<const Zone> compiledZone(std::string_view vtimezone) {
    // The parser takes whole calendars, so the component is wrapped in one. END:VCALENDAR follows
    // it directly, so the VTIMEZONE text has to bring its own last line break.
    std::string text = "BEGIN:VCALENDAR\r\n" + std::string(vtimezone) + "END:VCALENDAR\r\n";
    Document document = parseDocument(text);
    const std::vector<Calendar>& calendars = document.calendars;
    if (calendars.empty() || calendars.front().zones.empty()) return nullptr;
    return compileVtimezone(observancesOf(calendars.front().zones.front()));
}

// Offsets of the zones a read meets, each VTIMEZONE text compiled once; from any thread.
class ZoneOffsets {
  public:
    // The VTIMEZONE text goes before the tzid, which is looked up only when the text is empty or
    // gives no zone. With neither there is no offset.
    std::optional<int64_t> operator()(std::string_view tzid, std::string_view vtimezone,
                                      int64_t utc) {
        const Zone* zone = nullptr;
        if (!vtimezone.empty()) {
            // Held while compiling too, so a second thread with the same text waits and then finds
            // the zone. A null result is stored as well, so a text that gives no zone is not
            // parsed again.
            std::lock_guard guard(lock_);
            auto found = compiled_.find(vtimezone);
            if (found == compiled_.end())
                found = compiled_.emplace(std::string(vtimezone), compiledZone(vtimezone)).first;
            // The plain pointer may be used after the lock is released: entries are not erased or
            // replaced, so the map keeps the zone alive.
            zone = found->second.get();
        }
        if (!zone) zone = databaseZone(tzid);
        if (!zone) return std::nullopt;
        return offsetAtUtc(*zone, utc);
    }

  private:
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<const Zone>, std::less<>> compiled_;
};

// A calendar of the source with where its items are.
using Place = std::pair<EKCalendar, const ThunderbirdCalendar*>;

// The documents of one database's calendars, in the calendars' order, and what the diagnostics
// say of them.
struct DatabaseTexts {
    std::vector<calendar::SourceText> documents;
    std::vector<std::string> notes;
};

void readDatabase(const sqlite::Library& sqlite, const std::string& database,
                  const std::vector<Place>& calendars, const Window& window, DatabaseTexts& read) {
    CalendarIds ids;
    // The other databases' calendars are in the list too; only the ids of this one are asked for.
    for (auto [calendar, place] : calendars)
        if (place->database == database) ids.insert(place->id);
    std::optional<StoredItems> items = storedItems(sqlite, database, ids, window);
    if (!items) {
        read.notes.push_back("thunderbird: " + database +
                             ": left out, it cannot be read whole (another schema, damaged or "
                             "over its caps)");
        return;
    }
    // One cache for the whole database, so calendars that use the same VTIMEZONE text share its
    // compiled zone.
    ZoneOffsets offsets;
    ZoneOffset offset = [&](std::string_view tzid, std::string_view vtimezone, int64_t utc) {
        return offsets(tzid, vtimezone, utc);
    };
    for (auto [calendar, place] : calendars) {
        if (place->database != database) continue;
        auto found = items->calendars.find(place->id);
        size_t count = found == items->calendars.end() ? 0 : found->second.size();
        read.notes.push_back("thunderbird: calendar " + place->id + " in " + database + ": " +
                             std::to_string(count) + " items");
        if (found == items->calendars.end()) continue;
        std::string label = diagnostics::enabled() ? "thunderbird: calendar " + place->id : "";
        for (std::string& text : itemDocuments(found->second, items->rows, offset))
            read.documents.push_back({{}, std::move(text), calendar->source, nullptr, label});
        // The list is let go as soon as its texts are made. A later place with the same id and
        // database would find no entry and be noted with 0 items.
        items->calendars.erase(found);
    }
}

// Reads one database; one that needs more memory than the process can get is skipped whole.
void readWhole(const sqlite::Library& sqlite, const std::string& database,
               const std::vector<Place>& calendars, const Window& window, DatabaseTexts& read) {
    try {
        readDatabase(sqlite, database, calendars, window, read);
    } catch (const std::bad_alloc&) {
        // Calendars finished before memory ran out have left documents here; they go too, so that
        // a database is never given in part. The notes stay.
        read.documents.clear();
    }
}

}  // namespace

bool thunderbirdPresent() {
    // A limit of 1 is enough, since only whether the file can be read counts.
    for (const std::string& profile : thunderbirdProfiles())
        if (ical::readFileStart(profile + "/prefs.js", 1)) return true;
    return false;
}

std::vector<EKCalendar> thunderbirdCalendars(const calendar::Source& from,
                                             std::vector<ThunderbirdCalendar>& places) {
    std::vector<EKCalendar> calendars;
    for (const std::string& profile : thunderbirdProfiles()) {
        std::optional<std::string> prefs = ical::readFileStart(profile + "/prefs.js", prefsCap);
        if (!prefs) continue;
        for (RegisteredCalendar& registered : registeredCalendars(*prefs)) {
            auto* source = new EKSourceObject{registered.name, sourceTypeOf(registered.kind), {}};
            // isOwnAddress looks up a lower-case key without "mailto:", so the address has to be
            // in that form already.
            if (!registered.address.empty()) source->addresses.insert(registered.address);
            std::string database =
                profile + "/calendar-data/" +
                (registered.kind == RegistryKind::storage ? "local.sqlite" : "cache.sqlite");
            // The size before the push is the index the place gets: with two places there already,
            // this calendar's location is 2. The two pushes must stay paired.
            calendars.push_back(new EKCalendarObject{source, &from, places.size()});
            places.push_back({std::move(database), registered.id});
        }
    }
    return calendars;
}

std::vector<calendar::SourceText> thunderbirdTexts(const std::vector<EKCalendar>& all,
                                                   const calendar::Source& from,
                                                   const std::vector<ThunderbirdCalendar>& places,
                                                   const Window& window) {
    std::vector<Place> calendars;
    // A location means something only in its own source's list, so other sources' handles must be
    // dropped before places is indexed.
    for (EKCalendar calendar : all)
        if (calendar->from == &from) calendars.push_back({calendar, &places[calendar->location]});
    // Each database is read once for all its calendars, the databases in the order of their
    // first calendar.
    std::vector<std::string> databases;
    for (auto [calendar, place] : calendars)
        if (std::find(databases.begin(), databases.end(), place->database) == databases.end())
            databases.push_back(place->database);
    std::vector<calendar::SourceText> documents;
    const sqlite::Library* sqlite = databases.empty() ? nullptr : sqlite::library();
    if (!sqlite) return documents;
    // The databases are read side by side, each after the first on a thread of its own.
    std::vector<DatabaseTexts> read(databases.size());
    // Each call writes only its own element of read, which has its full size beforehand, so no
    // lock is needed.
    calendar::sideBySide(databases.size(), true, [&](size_t i) {
        readWhole(*sqlite, databases[i], calendars, window, read[i]);
    });
    // Joined by index and not by which finished first, so notes and documents keep the same order
    // from run to run.
    for (DatabaseTexts& one : read) {
        for (const std::string& note : one.notes)
            diagnostics::note(note);
        std::move(one.documents.begin(), one.documents.end(), std::back_inserter(documents));
    }
    return documents;
}

}  // namespace thunderbird
