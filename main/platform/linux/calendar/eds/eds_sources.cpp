// The calendars of EDS's source registry, from the key files it hands out over the bus.
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

#include "platform/linux/calendar/eds/calendars.h"
#include "platform/linux/calendar/eds/eds_bus.h"
#include "platform/linux/calendar/eds/eds_registry.h"
#include "platform/linux/calendar/eds/key_file.h"
#include "platform/linux/calendar/eds/limits.h"
#include "platform/linux/calendar/ical/text/utf8.h"
#include "platform/linux/calendar/store_events.h"

namespace eds {

namespace {

constexpr const char* managerPath = "/org/gnome/evolution/dataserver/SourceManager";
constexpr const char* sourceInterface = "org.gnome.evolution.dataserver.Source";
constexpr const char* sourceGroup = "Data Source";

// One source of the registry: the UID it is known by and its parsed key file. Other functions here
// hold pointers and views into these, so the map must outlive them.
struct Source {
    std::string uid;
    KeyFile data;
};

using Sources = std::map<std::string, Source, std::less<>>;

// The Source interface's UID and Data properties of one object.
std::optional<Source> readSource(const SdBus& sd, sd_bus_message* message) {
    Source source;
    // Tells a Data property that parsed to an empty key file from one that was not there at all.
    bool described = false;
    while (sd.sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd.sd_bus_message_read_basic(message, 's', &name) <= 0) return std::nullopt;
        std::string_view property = name;
        const char* value = nullptr;
        // A property with another name, or one of these two that cannot be entered as a string
        // variant, is skipped whole, so that the next read starts at the next entry.
        if ((property == "UID" || property == "Data") &&
            sd.sd_bus_message_enter_container(message, 'v', "s") > 0) {
            if (sd.sd_bus_message_read_basic(message, 's', &value) <= 0) return std::nullopt;
            // The string read belongs to the message, which goes away with the reply, so both
            // properties are copied out here.
            if (property == "UID") source.uid = value;
            if (property == "Data") source.data = parseKeyFile(value), described = true;
            sd.sd_bus_message_exit_container(message);
        } else if (sd.sd_bus_message_skip(message, "v") < 0) {
            return std::nullopt;
        }
        sd.sd_bus_message_exit_container(message);
    }
    // The UID becomes the map key and is what a Parent key refers to, so a source without one is
    // dropped, as is one without Data.
    if (source.uid.empty() || !described) return std::nullopt;
    return source;
}

// Every source the registry holds, by UID; none when it does not answer in time.
Sources listSources() {
    Sources sources;
    // The first call in a process may have to start the registry. The listing's deadline is
    // computed after this returns, so that wait does not shorten it.
    if (edsRegistry() != EdsRegistry::available) return sources;
    Reply reply = callEds(Clock::now() + listingTime, edsNames().registry, managerPath,
                          "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    if (!reply) return sources;
    const SdBus& sd = *sdBus();
    sd_bus_message* m = reply.get();
    // The reply nests object path, interface name, property name and variant. Each loop below
    // enters one level and has to leave it again before the next entry can be read.
    if (sd.sd_bus_message_enter_container(m, 'a', "{oa{sa{sv}}}") <= 0) return sources;
    while (sd.sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}") > 0) {
        // The object path is passed over, since sources refer to each other by UID. A message that
        // cannot be read from here on gives no sources rather than part of them.
        if (sd.sd_bus_message_skip(m, "o") < 0 ||
            sd.sd_bus_message_enter_container(m, 'a', "{sa{sv}}") <= 0)
            return {};
        while (sd.sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
            const char* interface = nullptr;
            if (sd.sd_bus_message_read_basic(m, 's', &interface) <= 0) return {};
            if (std::string_view(interface) == sourceInterface &&
                sd.sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
                // Should two objects report the same UID, the later one replaces the earlier.
                if (auto source = readSource(sd, m)) sources[source->uid] = std::move(*source);
                sd.sd_bus_message_exit_container(m);
            } else if (sd.sd_bus_message_skip(m, "a{sv}") < 0) {
                return {};
            }
            sd.sd_bus_message_exit_container(m);
        }
        // Two levels are closed here: the object's array of interfaces, then the object's own
        // entry.
        sd.sd_bus_message_exit_container(m);
        sd.sd_bus_message_exit_container(m);
    }
    return sources;
}

std::string_view value(const Source& source, std::string_view group, std::string_view key) {
    return keyValue(source.data, group, key);
}

// True for a group with no keys as well, because parseKeyFile creates the group at its header
// line.
bool has(const Source& source, std::string_view group) {
    return source.data.count(group) != 0;
}

// Null for an unknown UID. An empty one is unknown too, since readSource lets no such source
// through; that is how a source without a Parent ends the walk in enabled().
const Source* find(const Sources& sources, std::string_view uid) {
    auto found = sources.find(uid);
    return found == sources.end() ? nullptr : &found->second;
}

// Enabled itself and through every source above it, as EDS's own clients count it.
bool enabled(const Sources& sources, const Source& source) {
    const Source* current = &source;
    // The depth bound ends the walk when parents form a loop. With two sources that name each
    // other as Parent, depth runs through 0, 1 and 2 and the loop then stops.
    for (size_t depth = 0; current && depth <= sources.size(); ++depth) {
        // A source without an Enabled key counts as enabled, and so does one whose Parent is not
        // in the map.
        if (!keyBoolean(current->data, sourceGroup, "Enabled", true)) return false;
        current = find(sources, value(*current, sourceGroup, "Parent"));
    }
    return true;
}

// The enabled sources of one kind, by display name as EDS's own clients list them.
std::vector<const Source*> enabledWith(const Sources& sources, std::string_view group) {
    std::vector<const Source*> found;
    for (const auto& [uid, source] : sources)
        if (has(source, group) && enabled(sources, source)) found.push_back(&source);
    // The map is walked in UID order and the sort is stable, so calendars with equal names keep
    // that order from one listing to the next. Names compare byte by byte.
    std::stable_sort(found.begin(), found.end(), [](const Source* a, const Source* b) {
        return value(*a, sourceGroup, "DisplayName") < value(*b, sourceGroup, "DisplayName");
    });
    return found;
}

void addAddress(std::unordered_set<std::string>& addresses, std::string_view address) {
    std::string key = calendar::addressKey(address);
    if (!key.empty()) addresses.insert(std::move(key));
}

// The addresses of a list such as "Me <me@example.org>, other@example.org".
void addAddressList(std::unordered_set<std::string>& addresses, std::string_view list) {
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] == '"') quoted = !quoted;
        if (i < list.size() && (quoted || list[i] != ',')) continue;
        std::string_view one = list.substr(start, i - start);
        size_t open = one.rfind('<'), close = one.rfind('>');
        if (open != std::string_view::npos && close != std::string_view::npos && open < close)
            one = one.substr(open + 1, close - open - 1);
        addAddress(addresses, one);
        start = i + 1;
    }
}

// The addresses of the user's mail identities and their aliases.
std::unordered_set<std::string> mailAddresses(const Sources& sources) {
    std::unordered_set<std::string> addresses;
    for (const Source* identity : enabledWith(sources, "Mail Identity")) {
        addAddress(addresses, value(*identity, "Mail Identity", "Address"));
        addAddressList(addresses, value(*identity, "Mail Identity", "Aliases"));
    }
    return addresses;
}

std::optional<long> kindOfBackend(std::string_view name) {
    if (name == "caldav" || name == "google" || name == "webdav" || name == "yahoo")
        return EKSourceTypeCalDAV;
    if (name == "ews" || name == "microsoft365") return EKSourceTypeExchange;
    if (name == "local") return EKSourceTypeLocal;
    if (name == "webcal" || name == "weather") return EKSourceTypeSubscribed;
    if (name == "contacts") return EKSourceTypeBirthdays;
    // Nothing, rather than local, for an unknown name: accountOf can then try the calendar's own
    // backend.
    return std::nullopt;
}

const Source* collectionOf(const Sources& sources, const Source& calendar) {
    const Source* parent = find(sources, value(calendar, sourceGroup, "Parent"));
    return parent && has(*parent, "Collection") ? parent : nullptr;
}

// A calendar's account: its collection, else the calendar itself.
const EKSourceObject* accountOf(const Sources& sources, const Source& calendar,
                                const std::unordered_set<std::string>& mail) {
    // Starts from a copy of the user's mail addresses, to which this account's own are added. Two
    // calendars of one collection get separate objects with the same title.
    auto* account = new EKSourceObject{{}, EKSourceTypeLocal, mail};
    const Source* collection = collectionOf(sources, calendar);
    account->title =
        ical::repairUtf8(value(collection ? *collection : calendar, sourceGroup, "DisplayName"));
    // The collection's backend decides first. A "google" collection gives CalDAV whatever its
    // calendar says; a collection with an unknown backend leaves it to the calendar, and if that
    // is unknown too the type is local.
    std::optional<long> kind;
    if (collection) kind = kindOfBackend(value(*collection, "Collection", "BackendName"));
    if (!kind) kind = kindOfBackend(value(calendar, "Calendar", "BackendName"));
    account->type = kind.value_or(EKSourceTypeLocal);
    addAddress(account->addresses, value(calendar, "WebDAV Backend", "EmailAddress"));
    addAddress(account->addresses, value(calendar, "Local Backend", "EmailAddress"));
    if (collection) addAddress(account->addresses, value(*collection, "Collection", "Identity"));
    return account;
}

}  // namespace

// Appends to uids and stores in each calendar the index its UID gets there, so entries must keep
// their places for as long as the calendars are in use.
std::vector<EKCalendar> edsCalendars(const calendar::Source& from, std::vector<std::string>& uids) {
    Sources sources = listSources();
    std::unordered_set<std::string> mail = mailAddresses(sources);
    std::vector<EKCalendar> calendars;
    for (const Source* source : enabledWith(sources, "Calendar")) {
        // The contacts' birthdays and anniversaries are all-day: no window lists them.
        bool listsNothing = value(*source, "Calendar", "BackendName") == "contacts";
        calendars.push_back(
            new EKCalendarObject{accountOf(sources, *source, mail), &from, uids.size()});
        // An entry is added even for a calendar that lists nothing; without it the indexes of the
        // calendars after it would be off by one.
        uids.push_back(listsNothing ? "" : source->uid);
    }
    return calendars;
}

}  // namespace eds
