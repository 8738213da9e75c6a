#include "platform/linux/calendar/eds/eds_calendars.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>

#include "platform/linux/calendar/eds/ecal_library.h"
#include "platform/linux/calendar/eds/eds_registry.h"
#include "platform/linux/calendar/ical/items.h"
#include "platform/linux/calendar/ical/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;

// EDS answers from its own copies, so these are only reached when it is stuck: listing the
// calendars, reading all of them, and reading one (EDS can stall loading a calendar, and the
// others are still read).
constexpr auto listingTime = std::chrono::seconds(5);
constexpr auto readingTime = std::chrono::seconds(10);
constexpr auto calendarTime = std::chrono::seconds(5);
// A round trip for each series up to this many in a calendar's window.
constexpr size_t seriesReadOneByOne = 32;

// Cancels the EDS calls still running when the time is up.
class Deadline {
  public:
    Deadline(const EcalLibrary& e, Clock::time_point end) : e_(e), cancellable(e.newCancellable()) {
        timer_ = std::thread([this, end] {
            std::unique_lock lock(mutex_);
            if (!finished_.wait_until(lock, end, [this] { return done_; })) e_.cancel(cancellable);
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        timer_.join();
        e_.unref(cancellable);
    }

  private:
    const EcalLibrary& e_;

  public:
    GCancellable* const cancellable;

  private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread timer_;
};

// Frees the error; true when there was one.
bool failed(const EcalLibrary& e, GError*& error) {
    if (!error) return false;
    e.freeError(error);
    error = nullptr;
    return true;
}

std::string_view text(const char* value) {
    return value ? value : "";
}

template <typename Extension>
Extension* extension(const EcalLibrary& e, ESource* source, const char* name) {
    return e.hasExtension(source, name) ? static_cast<Extension*>(e.extension(source, name))
                                        : nullptr;
}

std::optional<long> kindOfBackend(std::string_view name) {
    if (name == "caldav" || name == "google" || name == "webdav" || name == "yahoo")
        return EKSourceTypeCalDAV;
    if (name == "ews" || name == "microsoft365") return EKSourceTypeExchange;
    if (name == "local") return EKSourceTypeLocal;
    if (name == "webcal" || name == "weather") return EKSourceTypeSubscribed;
    if (name == "contacts") return EKSourceTypeBirthdays;
    return std::nullopt;
}

std::string_view backendName(const EcalLibrary& e, ESource* source, const char* extensionName) {
    auto* backend = extension<ESourceBackend>(e, source, extensionName);
    return backend ? text(e.backendName(backend)) : "";
}

void addAddress(std::unordered_set<std::string>& addresses, const char* address) {
    if (!address) return;
    std::string key = addressKey(address);
    if (!key.empty()) addresses.insert(std::move(key));
}

// The addresses of the user's mail identities and their aliases.
std::unordered_set<std::string> mailAddresses(const EcalLibrary& e, ESourceRegistry* registry) {
    std::unordered_set<std::string> addresses;
    GList* identities = e.listEnabled(registry, E_SOURCE_EXTENSION_MAIL_IDENTITY);
    for (GList* item = identities; item; item = item->next) {
        auto* identity = extension<ESourceMailIdentity>(e, static_cast<ESource*>(item->data),
                                                        E_SOURCE_EXTENSION_MAIL_IDENTITY);
        if (!identity) continue;
        addAddress(addresses, e.identityAddress(identity));
        if (GHashTable* aliases = e.identityAliases(identity)) {
            GList* keys = e.hashKeys(aliases);
            for (GList* key = keys; key; key = key->next)
                addAddress(addresses, static_cast<const char*>(key->data));
            e.freeListCells(keys);
            e.unrefHash(aliases);
        }
    }
    e.freeList(identities, e.unref);
    return addresses;
}

ESource* collectionOf(const EcalLibrary& e, ESourceRegistry* registry, ESource* calendar) {
    const char* uid = e.parent(calendar);
    ESource* parent = uid && *uid ? e.refSource(registry, uid) : nullptr;
    if (!parent || e.hasExtension(parent, E_SOURCE_EXTENSION_COLLECTION)) return parent;
    e.unref(parent);
    return nullptr;
}

// A calendar's account: its collection, else the calendar itself.
const EKSourceObject* accountOf(const EcalLibrary& e, ESourceRegistry* registry, ESource* calendar,
                                const std::unordered_set<std::string>& mail) {
    auto* account = new EKSourceObject{{}, EKSourceTypeLocal, mail};
    ESource* collection = collectionOf(e, registry, calendar);
    account->title = repairUtf8(text(e.displayName(collection ? collection : calendar)));
    std::optional<long> kind;
    if (collection) kind = kindOfBackend(backendName(e, collection, E_SOURCE_EXTENSION_COLLECTION));
    if (!kind) kind = kindOfBackend(backendName(e, calendar, E_SOURCE_EXTENSION_CALENDAR));
    account->type = kind.value_or(EKSourceTypeLocal);
    if (auto* webdav = extension<ESourceWebdav>(e, calendar, E_SOURCE_EXTENSION_WEBDAV_BACKEND))
        addAddress(account->addresses, e.webdavAddress(webdav));
    if (auto* local = extension<ESourceLocal>(e, calendar, E_SOURCE_EXTENSION_LOCAL_BACKEND))
        addAddress(account->addresses, e.localAddress(local));
    if (collection) {
        auto* backend = extension<ESourceCollection>(e, collection, E_SOURCE_EXTENSION_COLLECTION);
        addAddress(account->addresses, e.collectionIdentity(backend));
        e.unref(collection);
    }
    return account;
}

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

constexpr const char* everything = "#t";

// EDS reads floating times in UTC, the store in the local zone: two days more on either side
// cover every zone, and the occurrence rules then select exactly. Over a long window EDS's test
// of each series costs more than handing out every item.
std::string windowQuery(const Window& window) {
    constexpr double margin = 2 * 86400;
    constexpr double longWindowMs = 31 * 86400 * 1000.0;
    if (window.endMs - window.startMs > longWindowMs) return everything;
    return "(occur-in-time-range? (make-time \"" + utcText(window.startMs / 1000 - margin) +
           "\") (make-time \"" + utcText(window.endMs / 1000 + margin) + "\"))";
}

std::string componentString(const IcalLibrary& ical, icalcomponent* component) {
    char* value = ical.componentText(component);
    std::string result = value ? value : "";
    ical.freeText(value);
    return result;
}

icalcomponent* native(const EcalLibrary& e, ICalComponent* component) {
    return static_cast<icalcomponent*>(e.native(reinterpret_cast<ICalObject*>(component)));
}

std::string uidOf(const IcalLibrary& ical, icalcomponent* event) {
    icalproperty* uid = ical.firstProperty(event, ICAL_UID_PROPERTY);
    const char* value = uid ? ical.uid(uid) : nullptr;
    return value ? value : "";
}

bool partOfSeries(const IcalLibrary& ical, icalcomponent* event) {
    return ical.firstProperty(event, ICAL_RRULE_PROPERTY) ||
           ical.firstProperty(event, ICAL_RDATE_PROPERTY) ||
           ical.firstProperty(event, ICAL_RECURRENCEID_PROPERTY);
}

// One calendar's reading: its client, and the components it handed out, which own the VEVENTs.
class CalendarReader {
  public:
    CalendarReader(const EcalLibrary& e, const IcalLibrary& ical, ECalClient* client,
                   GCancellable* cancellable)
        : e_(e), ical_(ical), client_(client), cancellable_(cancellable) {}

    ~CalendarReader() {
        e_.freeSlist(found_, e_.unref);
        e_.freeSlist(all_, e_.unref);
        for (GSList* whole : wholes_)
            e_.freeSlist(whole, e_.unref);
    }

    void read(const std::string& query, const EKSourceObject* source,
              std::vector<Document>& items) {
        GError* error = nullptr;
        bool listed = e_.objectList(client_, query.c_str(), &found_, cancellable_, &error);
        failed(e_, error);
        if (!listed) return;
        Groups groups;
        std::map<std::string, size_t> groupOfUid;
        std::set<std::string> series;
        for (GSList* item = found_; item; item = item->next) {
            icalcomponent* event = native(e_, static_cast<ICalComponent*>(item->data));
            if (!event || ical_.componentKind(event) != ICAL_VEVENT_COMPONENT) continue;
            std::string uid = uidOf(ical_, event);
            size_t index = groups.size();
            if (!uid.empty()) index = groupOfUid.emplace(uid, index).first->second;
            if (index == groups.size()) groups.emplace_back();
            groups[index].push_back(event);
            if (!uid.empty() && partOfSeries(ical_, event)) series.insert(uid);
        }
        if (query != everything) readWhole(series, groups, groupOfUid);
        for (const auto& group : groups)
            items.push_back({{}, document(group), source});
    }

  private:
    using Groups = std::vector<std::vector<icalcomponent*>>;

    // A window's query finds a series by its own rule, not by the instances that replace some of
    // it: an instance moved out of the window would leave its old time in. A series is read
    // whole: one by one while they are few, else from all the calendar's items, which costs EDS
    // less than that many round trips.
    void readWhole(const std::set<std::string>& series, Groups& groups,
                   std::map<std::string, size_t>& groupOfUid) {
        if (series.size() <= seriesReadOneByOne) {
            for (const std::string& uid : series)
                if (auto whole = wholeSeries(uid)) groups[groupOfUid[uid]] = std::move(*whole);
            return;
        }
        for (auto& [uid, whole] : allOf(series))
            groups[groupOfUid[uid]] = std::move(whole);
    }

    // The VEVENTs of those UIDs among all of the calendar's items; none when they cannot be had.
    std::map<std::string, std::vector<icalcomponent*>> allOf(const std::set<std::string>& uids) {
        std::map<std::string, std::vector<icalcomponent*>> events;
        GError* error = nullptr;
        bool listed = e_.objectList(client_, everything, &all_, cancellable_, &error);
        failed(e_, error);
        if (!listed) return events;
        for (GSList* item = all_; item; item = item->next) {
            icalcomponent* event = native(e_, static_cast<ICalComponent*>(item->data));
            if (!event || ical_.componentKind(event) != ICAL_VEVENT_COMPONENT) continue;
            std::string uid = uidOf(ical_, event);
            if (uids.count(uid)) events[uid].push_back(event);
        }
        return events;
    }

    std::optional<std::vector<icalcomponent*>> wholeSeries(const std::string& uid) {
        GSList* whole = nullptr;
        GError* error = nullptr;
        bool found = e_.objectsForUid(client_, uid.c_str(), &whole, cancellable_, &error);
        failed(e_, error);
        if (!found) return std::nullopt;
        wholes_.push_back(whole);
        std::vector<icalcomponent*> events;
        for (GSList* item = whole; item; item = item->next) {
            auto* component = static_cast<ECalComponent*>(item->data);
            icalcomponent* event = native(e_, e_.componentIcal(component));
            if (event && ical_.componentKind(event) == ICAL_VEVENT_COMPONENT)
                events.push_back(event);
        }
        return events;
    }

    std::string document(const std::vector<icalcomponent*>& events) {
        std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvel//EDS//EN\r\n";
        std::set<std::string> named;
        for (icalcomponent* event : events)
            for (icalproperty* p = ical_.firstProperty(event, ICAL_ANY_PROPERTY); p;
                 p = ical_.nextProperty(event, ICAL_ANY_PROPERTY))
                if (icalparameter* tzid = ical_.firstParameter(p, ICAL_TZID_PARAMETER))
                    if (const char* name = ical_.tzid(tzid)) named.insert(name);
        for (const std::string& tzid : named)
            text += zoneText(tzid);
        for (icalcomponent* event : events)
            text += componentString(ical_, event);
        return text + "END:VCALENDAR\r\n";
    }

    // The calendar's own definition of a zone; empty when it has none.
    const std::string& zoneText(const std::string& tzid) {
        auto [slot, added] = zones_.emplace(tzid, "");
        if (!added) return slot->second;
        ICalTimezone* zone = nullptr;
        GError* error = nullptr;
        bool found = e_.timezone(client_, tzid.c_str(), &zone, cancellable_, &error);
        failed(e_, error);
        if (!found || !zone) return slot->second;
        if (ICalComponent* component = e_.timezoneComponent(zone)) {
            if (icalcomponent* definition = native(e_, component))
                slot->second = componentString(ical_, definition);
            e_.unref(component);
        }
        return slot->second;
    }

    const EcalLibrary& e_;
    const IcalLibrary& ical_;
    ECalClient* client_;
    GCancellable* cancellable_;
    GSList* found_ = nullptr;
    GSList* all_ = nullptr;
    std::vector<GSList*> wholes_;
    std::map<std::string, std::string> zones_;
};

}  // namespace

std::vector<EKCalendar> edsCalendars() {
    if (edsRegistry() != EdsRegistry::available) return {};
    const EcalLibrary* e = ecalLibrary();
    if (!e) return {};
    Deadline deadline(*e, Clock::now() + listingTime);
    GError* error = nullptr;
    // Kept, with the sources it lists, until the process ends.
    ESourceRegistry* registry = e->newRegistry(deadline.cancellable, &error);
    if (failed(*e, error) || !registry) return {};
    std::unordered_set<std::string> mail = mailAddresses(*e, registry);
    std::vector<EKCalendar> calendars;
    GList* sources = e->listEnabled(registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* item = sources; item; item = item->next) {
        auto* source = static_cast<ESource*>(item->data);
        calendars.push_back(
            new EKCalendarObject{accountOf(*e, registry, source, mail), {}, source});
    }
    e->freeListCells(sources);
    return calendars;
}

std::vector<Document> edsItems(const IcalLibrary& ical, const std::vector<EKCalendar>& calendars,
                               const Window& window) {
    std::vector<Document> items;
    const EcalLibrary* e = ecalLibrary();
    if (!e) return items;
    std::string query = windowQuery(window);
    Clock::time_point end = Clock::now() + readingTime;
    for (EKCalendar calendar : calendars) {
        if (!calendar->desktopSource) continue;
        if (Clock::now() >= end) break;
        Deadline deadline(*e, std::min(end, Clock::now() + calendarTime));
        GError* error = nullptr;
        // Not waiting for a remote calendar to connect: it answers from what it has.
        EClient* client = e->connect(calendar->desktopSource, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                     guint32(-1), deadline.cancellable, &error);
        if (failed(*e, error) || !client) continue;
        // The client is kept: letting it go would cost EDS a round trip to close it.
        CalendarReader(*e, ical, reinterpret_cast<ECalClient*>(client), deadline.cancellable)
            .read(query, calendar->source, items);
    }
    return items;
}
