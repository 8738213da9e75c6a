// The calendar store: the operations of the calendar store interface over its sources (the table
// of calendar/sources.cpp), and over the events and attendees the engine's occurrences become.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/eventkit.h"
#include "platform/linux/calendar/fetching.h"
#include "platform/linux/calendar/reader_threads.h"
#include "platform/linux/calendar/selection.h"
#include "platform/linux/calendar/source.h"
#include "platform/linux/calendar/store_events.h"
#include "platform/linux/calendar/store_objects.h"
#include "platform/linux/diagnostics.h"

namespace {

const char* accessWord(long status) {
    switch (status) {
        case EKAuthorizationStatusFullAccess:
            return "granted";
        case EKAuthorizationStatusDenied:
            return "denied";
        case EKAuthorizationStatusRestricted:
            return "restricted";
    }
    return "absent";
}

// The sources that read the user's files are asked first: a readable one spares asking the bus.
template <typename Visit>
void inAccessOrder(Visit visit) {
    // Two passes over the same list, files first and bus second, each in the list's own order.
    // visit returns false to stop, and the return leaves both loops.
    for (bool overBus : {false, true})
        for (calendar::Source* source : calendar::sources())
            if (source->asksBus() == overBus && !visit(*source)) return;
}

}  // namespace

struct EKEventStoreObject {
    // Empty until first asked for; a list with no calendars is a different state and is not
    // fetched again.
    std::optional<std::vector<EKCalendar>> calendars;
};

EKEventStore EKEventStoreInit() {
    return new EKEventStoreObject;
}

// completion runs once, on a detached thread and not the caller's, so the process must stay alive
// until it has been called. The sources are told to create their stores only if full access is
// missing; the first failure ends the attempt with its error and leaves the later sources untried.
void requestFullAccessToEventsWithCompletion(
    EKEventStore, std::function<void(bool granted, std::optional<NSError> error)> completion) {
    std::thread([completion = std::move(completion)] {
        if (authorizationStatusForEntityType(EKEntityTypeEvent) !=
            EKAuthorizationStatusFullAccess) {
            for (calendar::Source* source : calendar::sources())
                if (auto failure = source->createStore())
                    return completion(false, NSError{*failure});
        }
        // Asked again, since creating the stores need not have given access; a refusal here comes
        // without an error.
        completion(
            authorizationStatusForEntityType(EKEntityTypeEvent) == EKAuthorizationStatusFullAccess,
            std::nullopt);
    }).detach();
}

long authorizationStatusForEntityType(long) {
    // Granted when any source is; otherwise the most final refusal: a denial over a restriction,
    // either over not determined.
    long status = EKAuthorizationStatusNotDetermined;
    inAccessOrder([&](calendar::Source& source) {
        long own = source.accessStatus();
        diagnostics::note(std::string(source.name()) + ": access " + accessWord(own));
        // max works as a ranking because the constants rise from not determined through restricted
        // and denied to full access: one source restricted and another denied gives denied.
        status = std::max(status, own);
        // Once one source has full access the rest are neither asked nor noted.
        return status != EKAuthorizationStatusFullAccess;
    });
    return status;
}

EKPredicate predicateForEventsWithStartDate(EKEventStore, double startDate, double endDate) {
    return {startDate, endDate};
}

// Asks the sources once per store and afterwards returns copies of that list, so calendars added
// later show up only through a new store.
std::vector<EKCalendar> calendarsForEntityType(EKEventStore store, long) {
    if (!store->calendars) {
        // Must exist before the inserts below; it also marks the listing as done when the sources
        // return nothing.
        store->calendars.emplace();
        for (calendar::Source* source : calendar::sources()) {
            auto start = std::chrono::steady_clock::now();
            std::vector<EKCalendar> own = source->calendars();
            diagnostics::note(std::string(source->name()) + ": " + std::to_string(own.size()) +
                              " calendars, listed in " + diagnostics::millisecondsSince(start));
            store->calendars->insert(store->calendars->end(), own.begin(), own.end());
        }
    }
    return *store->calendars;
}

std::vector<EKEvent> eventsMatchingPredicate(EKEventStore store, EKPredicate predicate) {
    std::optional<ical::Window> window = calendar::windowOf(predicate);
    // Without a window no source is asked for calendars or texts.
    if (!window) return {};
    std::vector<EKCalendar> calendars = calendarsForEntityType(store, EKEntityTypeEvent);
    // Every source with calendars after the first fetches on a thread of its own while the texts
    // of those before it are read; the occurrences stay in the sources' order.
    std::vector<std::unique_ptr<calendar::Fetch>> fetches;
    for (calendar::Source* source : calendar::sources()) {
        bool own = std::any_of(calendars.begin(), calendars.end(),
                               [&](EKCalendar calendar) { return calendar->from == source; });
        // The last argument is false for the first fetch made and true for those after it. Sources
        // without calendars are passed over, so the first fetch need not belong to the first
        // source in the list.
        if (own)
            fetches.push_back(
                std::make_unique<calendar::Fetch>(*source, calendars, *window, !fetches.empty()));
    }
    // Kept until the process ends, as the handles are.
    auto* read = new std::vector<calendar::StoreEvents>;
    size_t texts = 0;
    // Taken after the calendars are listed and the fetches set up, so the time noted covers take()
    // and the reading but not that earlier work.
    auto start = std::chrono::steady_clock::now();
    for (auto& fetch : fetches) {
        std::vector<calendar::SourceText> own = fetch->take();
        texts += own.size();
        calendar::readTexts(own, *window, *read);
    }
    // With no texts there is nothing to sort, and the line below is not noted.
    if (!texts) return {};
    std::vector<EKEvent> events = calendar::sortOccurrences(*read);
    diagnostics::note("read " + std::to_string(texts) + " texts into " +
                      std::to_string(events.size()) + " occurrences in " +
                      diagnostics::millisecondsSince(start));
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

// The text accessors return references into the event's item, not copies, so they hold only as
// long as the item does.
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
// Start and end are kept on the event itself, the other properties on its item.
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

// One maker serves the whole process; a later call replaces the earlier one.
void setSharedTextMaker(std::string (*make)(EKEvent event)) {
    calendar::sharedTextMaker = make;
}
// Null when the item has no shared text; otherwise the pointer leads into the item, which keeps
// ownership.
const std::string* sharedText(EKEvent event) {
    const auto& shared = event->item->sharedText;
    return shared ? &*shared : nullptr;
}

bool isCurrentUser(EKParticipant participant) {
    return participant->currentUser;
}
long participantStatus(EKParticipant participant) {
    return participant->status;
}
