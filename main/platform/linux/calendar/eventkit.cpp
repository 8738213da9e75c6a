// The calendar store over iCalendar folders: the operations of the calendar store interface.
#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/eventkit.h"
#include "platform/linux/calendar/folders.h"
#include "platform/linux/calendar/ical_library.h"
#include "platform/linux/calendar/items.h"
#include "platform/linux/calendar/objects.h"
#include "platform/linux/calendar/occurrences.h"
#include "platform/linux/calendar/utf8.h"
#include "platform/linux/calendar/window.h"

struct EKEventStoreObject {
    std::optional<std::vector<EKCalendar>> calendars;
};

namespace {

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

std::string trimmedLower(std::string_view text) {
    constexpr std::string_view space = " \t\n\v\f\r";
    size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    std::string word(text.substr(first, text.find_last_not_of(space) - first + 1));
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

long sourceTypeNamed(const std::optional<std::string>& file) {
    if (!file) return EKSourceTypeCalDAV;  // vdir folders are normally synced from a server
    std::string word = trimmedLower(*file);
    if (word == "caldav") return EKSourceTypeCalDAV;
    if (word == "exchange") return EKSourceTypeExchange;
    if (word == "mobileme") return EKSourceTypeMobileMe;
    if (word == "subscribed") return EKSourceTypeSubscribed;
    if (word == "birthdays") return EKSourceTypeBirthdays;
    return EKSourceTypeLocal;
}

const EKSourceObject* readSource(const std::string& folder, const std::string& name) {
    auto* source = new EKSourceObject;
    if (auto displayName = readFile(folder + "/displayname"))
        source->title = repairUtf8(firstLine(*displayName));
    if (source->title.empty()) source->title = repairUtf8(name);
    source->type = sourceTypeNamed(readFile(folder + "/type"));
    if (auto addresses = readFile(folder + "/addresses")) {
        size_t begin = 0;
        while (begin < addresses->size()) {
            size_t end = std::min(addresses->find('\n', begin), addresses->size());
            std::string key = addressKey(std::string_view(*addresses).substr(begin, end - begin));
            if (!key.empty()) source->addresses.push_back(std::move(key));
            begin = end + 1;
        }
    }
    return source;
}

std::vector<EKCalendar> readCalendars() {
    std::vector<EKCalendar> calendars;
    std::string root = storeRoot();
    for (const std::string& account : folderEntries(root, true)) {
        std::string accountFolder = root + "/" + account;
        std::vector<std::string> names = folderEntries(accountFolder, true);
        if (names.empty()) continue;
        const EKSourceObject* source = readSource(accountFolder, account);
        for (const std::string& name : names)
            calendars.push_back(new EKCalendarObject{source, accountFolder + "/" + name});
    }
    return calendars;
}

struct ItemFile {
    std::string path;
    const EKSourceObject* source;
};

std::vector<ItemFile> itemFiles(const std::vector<EKCalendar>& calendars) {
    std::vector<ItemFile> files;
    for (EKCalendar calendar : calendars)
        for (const std::string& name : folderEntries(calendar->folder, false))
            if (name.ends_with(".ics"))
                files.push_back({calendar->folder + "/" + name, calendar->source});
    return files;
}

// Files are read by several threads at once; each file's occurrences keep their slot.
std::vector<EKEventObject> readItemFiles(const IcalLibrary& ical,
                                         const std::vector<ItemFile>& files, const Window& window) {
    std::vector<std::vector<EKEventObject>> perFile(files.size());
    std::atomic<size_t> next = 0;
    auto work = [&] {
        for (size_t i; (i = next++) < files.size();)
            if (auto text = readFile(files[i].path))
                perFile[i] = fileOccurrences(ical, *text, *files[i].source, window);
    };
    constexpr size_t filesPerThread = 64;
    size_t threads = std::min<size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), files.size() / filesPerThread + 1, 16});
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    std::vector<EKEventObject> occurrences;
    for (auto& file : perFile)
        std::move(file.begin(), file.end(), std::back_inserter(occurrences));
    return occurrences;
}

}  // namespace

EKEventStore EKEventStoreInit() {
    return new EKEventStoreObject;
}

void requestFullAccessToEventsWithCompletion(
    EKEventStore, std::function<void(bool granted, std::optional<NSError> error)> completion) {
    std::thread([completion = std::move(completion)] {
        std::string root = storeRoot();
        if (rootAccessStatus(root) == EKAuthorizationStatusNotDetermined) {
            if (auto failure = createRoot(root)) return completion(false, NSError{*failure});
        }
        completion(rootAccessStatus(root) == EKAuthorizationStatusFullAccess, std::nullopt);
    }).detach();
}

long authorizationStatusForEntityType(long) {
    return rootAccessStatus(storeRoot());
}

EKPredicate predicateForEventsWithStartDate(EKEventStore, double startDate, double endDate) {
    return {startDate, endDate};
}

std::vector<EKCalendar> calendarsForEntityType(EKEventStore store, long) {
    if (!store->calendars) store->calendars = readCalendars();
    return *store->calendars;
}

std::vector<EKEvent> eventsMatchingPredicate(EKEventStore store, EKPredicate predicate) {
    std::optional<Window> window = windowOf(predicate);
    if (!window) return {};
    std::vector<ItemFile> files = itemFiles(calendarsForEntityType(store, EKEntityTypeEvent));
    if (files.empty()) return {};
    const IcalLibrary* ical = icalLibrary();
    if (!ical) return {};
    auto* occurrences = new std::vector<EKEventObject>(readItemFiles(*ical, files, *window));
    sortOccurrences(*occurrences);
    std::vector<EKEvent> events;
    events.reserve(occurrences->size());
    for (const EKEventObject& occurrence : *occurrences)
        events.push_back(&occurrence);
    return events;
}

EKSource source(EKCalendar calendar) {
    return calendar->source;
}
long sourceType(EKSource source) {
    return source->type;
}
std::string title(EKSource source) {
    return source->title;
}

std::optional<std::string> eventIdentifier(EKEvent event) {
    return event->item->identifier;
}
std::optional<std::string> title(EKEvent event) {
    return event->item->title;
}
std::optional<std::string> location(EKEvent event) {
    return event->item->location;
}
std::optional<std::string> notes(EKEvent event) {
    return event->item->notes;
}
std::optional<std::string> URL(EKEvent event) {
    return event->item->url;
}
double startDate(EKEvent event) {
    return event->start;
}
double endDate(EKEvent event) {
    return event->end;
}
bool isAllDay(EKEvent event) {
    return event->item->allDay;
}
long status(EKEvent event) {
    return event->item->status;
}
std::optional<std::vector<EKParticipant>> attendees(EKEvent event) {
    const auto& list = event->item->attendees;
    if (!list) return std::nullopt;
    std::vector<EKParticipant> participants;
    for (const EKParticipantObject& participant : *list)
        participants.push_back(&participant);
    return participants;
}

bool isCurrentUser(EKParticipant participant) {
    return participant->currentUser;
}
long participantStatus(EKParticipant participant) {
    return participant->status;
}
