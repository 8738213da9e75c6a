// The calendar store: the operations of the calendar store interface over its three sources, the
// iCalendar folders, Evolution Data Server and Thunderbird.
#include <algorithm>
#include <thread>

#include "platform/eventkit.h"
#include "platform/linux/calendar/documents.h"
#include "platform/linux/calendar/eds/eds_calendars.h"
#include "platform/linux/calendar/eds/eds_registry.h"
#include "platform/linux/calendar/folders/folder_calendars.h"
#include "platform/linux/calendar/folders/folders.h"
#include "platform/linux/calendar/ical/window.h"
#include "platform/linux/calendar/objects.h"
#include "platform/linux/calendar/reading.h"
#include "platform/linux/calendar/thunderbird/thunderbird_calendars.h"

// The calendars found by the first calendarsForEntityType call, kept for later calls on the same
// store. The optional tells "not read yet" from "read, and there are none", so an empty result is
// not looked up again.
struct EKEventStoreObject {
    std::optional<std::vector<EKCalendar>> calendars;
};

EKEventStore EKEventStoreInit() {
    return new EKEventStoreObject;
}

void requestFullAccessToEventsWithCompletion(
    EKEventStore, std::function<void(bool granted, std::optional<NSError> error)> completion) {
    // The caller returns at once and completion is called on this detached thread. It is moved
    // into the lambda because the thread can outlive the call.
    std::thread([completion = std::move(completion)] {
        // EDS and Thunderbird have no consent step, and nothing is ever created in them.
        std::string root = storeRoot();
        // A root is created only when no other source is there and its status is still
        // undetermined. The Thunderbird test comes first, so that a profile saves asking the
        // registry.
        if (!thunderbirdPresent() && edsRegistry() != EdsRegistry::available &&
            rootAccessStatus(root) == EKAuthorizationStatusNotDetermined) {
            if (auto failure = createRoot(root)) return completion(false, NSError{*failure});
        }
        // The status is worked out afresh, to take in a root created just above. A denial is
        // reported as false with no error; an error comes only from a failed creation.
        completion(
            authorizationStatusForEntityType(EKEntityTypeEvent) == EKAuthorizationStatusFullAccess,
            std::nullopt);
    }).detach();
}

long authorizationStatusForEntityType(long) {
    // Granted when any source is; a readable root or a Thunderbird profile spares asking the bus.
    long folders = rootAccessStatus(storeRoot());
    if (folders == EKAuthorizationStatusFullAccess) return folders;
    if (thunderbirdPresent()) return EKAuthorizationStatusFullAccess;
    switch (edsRegistry()) {
        case EdsRegistry::available:
            return EKAuthorizationStatusFullAccess;
        // A refusal outweighs whatever the folders said, whereas an absent registry leaves the
        // folders' own status as the answer.
        case EdsRegistry::refused:
            return EKAuthorizationStatusDenied;
        case EdsRegistry::absent:
            break;
    }
    return folders;
}

EKPredicate predicateForEventsWithStartDate(EKEventStore, double startDate, double endDate) {
    return {startDate, endDate};
}

std::vector<EKCalendar> calendarsForEntityType(EKEventStore store, long) {
    if (!store->calendars) {
        // The order is fixed: folders first, then EDS, then Thunderbird.
        store->calendars = folderCalendars();
        std::vector<EKCalendar> desktop = edsCalendars();
        store->calendars->insert(store->calendars->end(), desktop.begin(), desktop.end());
        std::vector<EKCalendar> thunderbird = thunderbirdCalendars();
        store->calendars->insert(store->calendars->end(), thunderbird.begin(), thunderbird.end());
    }
    return *store->calendars;
}

std::vector<EKEvent> eventsMatchingPredicate(EKEventStore store, EKPredicate predicate) {
    std::optional<Window> window = windowOf(predicate);
    // A predicate that yields no window matches nothing, and no source is asked.
    if (!window) return {};
    // Fills the store's list if this is its first use. Each source below is given the whole list,
    // not just its own calendars.
    std::vector<EKCalendar> calendars = calendarsForEntityType(store, EKEntityTypeEvent);
    std::vector<Document> documents = folderDocuments(calendars);
    std::vector<Document> desktopDocuments = edsItems(calendars, *window);
    std::move(desktopDocuments.begin(), desktopDocuments.end(), std::back_inserter(documents));
    std::vector<Document> stored = thunderbirdDocuments(calendars, *window);
    std::move(stored.begin(), stored.end(), std::back_inserter(documents));
    if (documents.empty()) return {};
    auto* occurrences = new std::vector<EKEventObject>(readDocuments(documents, *window));
    // Sorted before any address is taken, because sorting moves the objects about.
    sortOccurrences(*occurrences);
    std::vector<EKEvent> events;
    events.reserve(occurrences->size());
    // The events are pointers into this vector, so it must not grow or be reordered from here on.
    for (const EKEventObject& occurrence : *occurrences)
        events.push_back(&occurrence);
    return events;
}

// This and the two functions below read straight through the pointer, so the caller must pass one
// that is not null.
EKSource source(EKCalendar calendar) {
    return calendar->source;
}
long sourceType(EKSource source) {
    return source->type;
}
std::string title(EKSource source) {
    return source->title;
}
