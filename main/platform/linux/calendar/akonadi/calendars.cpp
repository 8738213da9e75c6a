/*
 * Builds the calendar list and the item texts from Akonadi's database in two steps.
 * akonadiCalendars reads the store that the server settings name, makes one account for each
 * listed resource, and gives each calendar an index into places, where its decoded payloads go.
 * akonadiTexts later follows those indices and moves the payloads into documents. The same places
 * vector must therefore reach both, with its order unchanged in between.
 */
#include "platform/linux/calendar/akonadi/calendars.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <new>
#include <unordered_map>

#include "platform/linux/calendar/akonadi/documents.h"
#include "platform/linux/calendar/akonadi/kept_payloads.h"
#include "platform/linux/calendar/akonadi/mysql_store.h"
#include "platform/linux/calendar/akonadi/settings.h"
#include "platform/linux/calendar/akonadi/sqlite_store.h"
#include "platform/linux/calendar/ical/file.h"
#include "platform/linux/calendar/ical/text/utf8.h"
#include "platform/linux/diagnostics.h"

namespace akonadi {

namespace {

std::optional<StoredCalendars> readStore() {
    ServerSettings settings = serverSettings();
    switch (settings.driver) {
        case Driver::sqlite:
            return sqliteCalendars(settings.database);
        case Driver::mysql:
            if (std::optional<std::string> socket = mysqlSocket())
                return mysqlCalendars(*socket, settings.database);
            break;
        case Driver::unread:
            break;
    }
    return std::nullopt;
}

// The accounts of the resources, each made once and shared by its calendars.
class Accounts {
  public:
    // Null for a resource whose calendars are not listed.
    const EKSourceObject* of(const std::string& resource) {
        // The null goes in before the resource is looked up, so a resource that is not listed is
        // remembered too and its settings are read once, however many collections it has.
        auto [found, added] = accounts_.try_emplace(resource, nullptr);
        if (!added) return found->second;
        Resource named = resourceNamed(resource);
        if (named.listed)
            found->second =
                new EKSourceObject{ical::repairUtf8(named.title), named.type, addresses_};
        return found->second;
    }

  private:
    std::unordered_set<std::string> addresses_ = ownAddresses();
    std::map<std::string, const EKSourceObject*> accounts_;
};

// The payloads of the parts, each to its calendar's place, within the caps.
void addPayloads(std::vector<StoredPart>&& parts,
                 const std::unordered_map<int64_t, size_t>& placeOf,
                 std::vector<Payloads>& places) {
    // Parts of unlisted collections go first, so that they are neither decoded nor counted towards
    // the total cap. It also means that every part left has an entry in placeOf, which the at()
    // below relies on.
    std::erase_if(parts,
                  [&](const StoredPart& part) { return !placeOf.contains(part.collection); });
    std::string files = dataFolder() + "/file_db_data";
    int folder = open(files.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::optional<std::string>> payloads = keptPayloads(parts, folder);
    if (folder >= 0) close(folder);
    // The payloads can be fewer than the parts, as they stop at the total cap, so their count
    // bounds the loop. Both are in the same order, which makes parts[i] the source of payloads[i].
    for (size_t i = 0; i < payloads.size(); ++i)
        if (payloads[i]) places[placeOf.at(parts[i].collection)].push_back(std::move(*payloads[i]));
}

}  // namespace

bool akonadiPresent() {
    ServerSettings settings = serverSettings();
    if (settings.driver == Driver::sqlite)
        return ical::readFileStart(settings.database, 1).has_value();
    struct stat info;
    std::optional<std::string> socket =
        settings.driver == Driver::mysql ? mysqlSocket() : std::nullopt;
    // A socket file that a stopped server left behind still counts, since nothing connects here; a
    // regular file at that path does not.
    return socket && stat(socket->c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::vector<EKCalendar> akonadiCalendars(const calendar::Source& from,
                                         std::vector<Payloads>& places) {
    std::vector<EKCalendar> calendars;
    // A database that needs more memory than the process can get is skipped whole.
    try {
        std::optional<StoredCalendars> stored = readStore();
        if (!stored) {
            diagnostics::note(
                "akonadi: the database cannot be read (not there, of another schema, damaged, or "
                "over its caps)");
            return calendars;
        }
        Accounts accounts;
        std::unordered_map<int64_t, size_t> placeOf;
        for (const Collection& collection : stored->collections) {
            const EKSourceObject* account = accounts.of(collection.resource);
            if (!account) continue;
            // The index is taken before the place is added: with collections 7, 8 and 9, of which
            // 8 is not listed, 7 gets place 0 and 9 gets place 1.
            placeOf.emplace(collection.id, places.size());
            calendars.push_back(new EKCalendarObject{account, &from, places.size()});
            places.emplace_back();
        }
        addPayloads(std::move(stored->parts), placeOf, places);
    } catch (const std::bad_alloc&) {
        // The calendars are only indices into places, so both are given up together rather than
        // leaving a partly filled list.
        places.clear();
        return {};
    }
    return calendars;
}

std::vector<calendar::SourceText> akonadiTexts(const std::vector<EKCalendar>& calendars,
                                               const calendar::Source& from,
                                               std::vector<Payloads>& places) {
    std::vector<calendar::SourceText> texts;
    for (EKCalendar calendar : calendars) {
        // A location is an index into this source's places only, so calendars of other sources
        // must be passed over.
        if (calendar->from != &from) continue;
        // The count has to be taken before the payloads are moved out below; a second call on the
        // same places would find them gone.
        diagnostics::note("akonadi: calendar " + std::to_string(calendar->location + 1) + " of " +
                          calendar->source->title + ": " +
                          std::to_string(places[calendar->location].size()) + " items");
        for (std::string& document : itemDocuments(std::move(places[calendar->location])))
            texts.push_back({{}, std::move(document), calendar->source});
    }
    return texts;
}

}  // namespace akonadi
