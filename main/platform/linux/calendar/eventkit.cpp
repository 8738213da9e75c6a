// The calendar store: the operations of the calendar store interface over its two sources, the
// iCalendar folders and Evolution Data Server.
#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include "platform/eventkit.h"
#include "platform/linux/calendar/eds_calendars.h"
#include "platform/linux/calendar/eds_registry.h"
#include "platform/linux/calendar/folder_calendars.h"
#include "platform/linux/calendar/folders.h"
#include "platform/linux/calendar/ical_library.h"
#include "platform/linux/calendar/items.h"
#include "platform/linux/calendar/objects.h"
#include "platform/linux/calendar/occurrences.h"
#include "platform/linux/calendar/readers.h"
#include "platform/linux/calendar/window.h"

// Unset until calendarsForEntityType first loads the calendars, then kept, so later calls on the
// same store see the same list.
struct EKEventStoreObject {
    std::optional<std::vector<EKCalendar>> calendars;
};

namespace {

// A file still to be read, with the source its occurrences will be attributed to.
struct ItemFile {
    std::string path;
    const EKSourceObject* source;
};

// Calendars without a folder add nothing here; those of EDS are read through edsItems instead. The
// suffix match is case-sensitive.
std::vector<ItemFile> itemFiles(const std::vector<EKCalendar>& calendars) {
    std::vector<ItemFile> files;
    for (EKCalendar calendar : calendars)
        if (!calendar->folder.empty())
            for (const std::string& name : folderEntries(calendar->folder, false))
                if (name.ends_with(".ics"))
                    files.push_back({calendar->folder + "/" + name, calendar->source});
    return files;
}

// An item file over this is skipped: libical holds about ten times a file's size while it
// parses it.
constexpr size_t itemFileCap = 8 << 20;

// One index runs over both lists, files first: with 3 files and 2 texts, index 4 is texts[1]. A
// file that cannot be read or is too large gives no occurrences, just like one with none in the
// window.
std::vector<EKEventObject> itemOccurrences(const IcalLibrary& ical,
                                           const std::vector<ItemFile>& files,
                                           const std::vector<ItemText>& texts, size_t i,
                                           const Window& window) {
    if (i >= files.size()) {
        const ItemText& item = texts[i - files.size()];
        return fileOccurrences(ical, item.text, *item.source, window);
    }
    // Asking for one byte over the cap tells a file of exactly 8388608 bytes, which is accepted,
    // from a longer one, without reading the rest of it.
    auto text = readFileStart(files[i].path, itemFileCap + 1);
    if (!text || text->size() > itemFileCap) return {};
    return fileOccurrences(ical, *text, *files[i].source, window);
}

// Files, then EDS's items, are read by several threads at once; each keeps its slot. An item
// whose reading needs memory that cannot be had is skipped.
std::vector<EKEventObject> readItems(const IcalLibrary& ical, const std::vector<ItemFile>& files,
                                     const std::vector<ItemText>& texts, const Window& window) {
    size_t count = files.size() + texts.size();
    std::vector<std::vector<EKEventObject>> perFile(count);
    std::atomic<size_t> next = 0;
    // The shared counter hands each index to one thread, and a thread writes only to the slot of
    // an index it took, so the slots need no lock. perFile has its full size beforehand and does
    // not move while threads write.
    runOnReaderThreads(readerThreadsFor(count), [&] {
        for (size_t i; (i = next++) < count;) {
            // Caught inside the loop, so that the thread goes on to the next item.
            try {
                perFile[i] = itemOccurrences(ical, files, texts, i, window);
            } catch (const std::bad_alloc&) {
                std::vector<EKEventObject>().swap(perFile[i]);
            }
        }
    });
    // The total is counted first so that the result is allocated once. Joining by slot makes the
    // order independent of which thread finished first.
    size_t total = 0;
    for (const auto& file : perFile)
        total += file.size();
    std::vector<EKEventObject> occurrences;
    occurrences.reserve(total);
    for (auto& file : perFile) {
        std::move(file.begin(), file.end(), std::back_inserter(occurrences));
        // Swapping with an empty vector gives the slot's memory back at once, where clear would
        // keep it until the end.
        std::vector<EKEventObject>().swap(file);
    }
    return occurrences;
}

}  // namespace

EKEventStore EKEventStoreInit() {
    return new EKEventStoreObject;
}

// Returns at once; completion is called once, on the detached thread, so what it captures has to
// be usable there and still alive by then.
void requestFullAccessToEventsWithCompletion(
    EKEventStore, std::function<void(bool granted, std::optional<NSError> error)> completion) {
    std::thread([completion = std::move(completion)] {
        // EDS has no consent step, and nothing is ever created in it.
        std::string root = storeRoot();
        // The folder root is created only when EDS cannot serve and the root's status is still
        // undetermined. If that fails, completion gets false with the error.
        if (edsRegistry() != EdsRegistry::available &&
            rootAccessStatus(root) == EKAuthorizationStatusNotDetermined) {
            if (auto failure = createRoot(root)) return completion(false, NSError{*failure});
        }
        // The status is asked again because creating the root may have changed it. A plain refusal
        // arrives as false without an error.
        completion(
            authorizationStatusForEntityType(EKEntityTypeEvent) == EKAuthorizationStatusFullAccess,
            std::nullopt);
    }).detach();
}

long authorizationStatusForEntityType(long) {
    // Granted when either source is; a readable root spares asking the bus.
    long folders = rootAccessStatus(storeRoot());
    if (folders == EKAuthorizationStatusFullAccess) return folders;
    // EDS decides only when the folders do not already grant access: available grants it even if
    // the folders are denied, refused gives denied, and absent leaves the folders' own status.
    switch (edsRegistry()) {
        case EdsRegistry::available:
            return EKAuthorizationStatusFullAccess;
        case EdsRegistry::refused:
            return EKAuthorizationStatusDenied;
        case EdsRegistry::absent:
            break;
    }
    return folders;
}

// The times are not checked here; windowOf decides in eventsMatchingPredicate whether they make a
// window.
EKPredicate predicateForEventsWithStartDate(EKEventStore, double startDate, double endDate) {
    return {startDate, endDate};
}

// Folder calendars come first, then those of EDS. The caller gets a copy of the list, so changing
// it leaves the store's own list alone.
std::vector<EKCalendar> calendarsForEntityType(EKEventStore store, long) {
    if (!store->calendars) {
        store->calendars = folderCalendars();
        std::vector<EKCalendar> desktop = edsCalendars();
        store->calendars->insert(store->calendars->end(), desktop.begin(), desktop.end());
    }
    return *store->calendars;
}

// Collects files and EDS items from the store's calendars, expands them within the window and
// returns the occurrences sorted. No usable window, nothing to read and no libical all give an
// empty list, which callers cannot tell apart.
std::vector<EKEvent> eventsMatchingPredicate(EKEventStore store, EKPredicate predicate) {
    std::optional<Window> window = windowOf(predicate);
    if (!window) return {};
    std::vector<EKCalendar> calendars = calendarsForEntityType(store, EKEntityTypeEvent);
    std::vector<ItemFile> files = itemFiles(calendars);
    bool desktop = std::any_of(calendars.begin(), calendars.end(),
                               [](EKCalendar calendar) { return calendar->desktopSource; });
    // Checked before icalLibrary, so that libical is not asked for when there is nothing to parse.
    if (files.empty() && !desktop) return {};
    const IcalLibrary* ical = icalLibrary();
    if (!ical) return {};
    // EDS's items are fetched before the readers start: libecal parses with the same libical,
    // whose process-wide state is not for two threads at once.
    std::vector<ItemText> texts;
    if (desktop) texts = edsItems(*ical, calendars, *window);
    // The returned events are pointers into this vector, so it is put on the heap to outlive the
    // call.
    auto* occurrences = new std::vector<EKEventObject>(readItems(*ical, files, texts, *window));
    // Sorting moves the elements, so it has to come before their addresses are taken; after that
    // the vector must not change.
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

// Text, status and attendees come from the item behind the occurrence, by reference where they are
// optional, so the reference is good only as long as that item.
const std::optional<std::string>& eventIdentifier(EKEvent event) {
    return event->item->identifier;
}
const std::optional<std::string>& title(EKEvent event) {
    return event->item->title;
}
const std::optional<std::string>& location(EKEvent event) {
    return event->item->location;
}
const std::optional<std::string>& notes(EKEvent event) {
    return event->item->notes;
}
const std::optional<std::string>& URL(EKEvent event) {
    return event->item->url;
}
// Start and end belong to the occurrence itself, not to its item, so repeats of one event can
// differ in them.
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
const std::optional<std::vector<EKParticipant>>& attendees(EKEvent event) {
    return event->item->participants;
}

bool isCurrentUser(EKParticipant participant) {
    return participant->currentUser;
}
long participantStatus(EKParticipant participant) {
    return participant->status;
}
