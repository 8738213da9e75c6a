/*
 * Answers the calendar calls from one global record that a test fills in, and notes there some of
 * what was asked. The access request completes on a separate thread; the other calls answer on the
 * caller's. Events come back whatever the predicate says, so the requested range shows only in the
 * recorded predicate.
 */
#include "fakes/eventkit_fake.h"

#include <thread>

struct EKEventStoreObject {};

namespace fake {
CalendarStore calendar;
}

using fake::calendar;

EKEventStore EKEventStoreInit() {
    static EKEventStoreObject store;
    return &store;
}

void requestFullAccessToEventsWithCompletion(
    EKEventStore, std::function<void(bool, std::optional<NSError>)> completion) {
    // Set before the thread starts, so a status query made from the completion already sees the
    // new value.
    if (calendar.statusAfterRequest) calendar.status = *calendar.statusAfterRequest;
    std::thread([completion = std::move(completion)] {
        // Read on the new thread, so these two fields must stay unchanged until the completion is
        // called.
        completion(calendar.granted, calendar.requestError);
    }).detach();
}

long authorizationStatusForEntityType(long) {
    ++calendar.statusQueries;
    return calendar.status;
}

EKPredicate predicateForEventsWithStartDate(EKEventStore, double startDate, double endDate) {
    calendar.predicate = EKPredicate{startDate, endDate};
    return *calendar.predicate;
}

std::vector<EKEvent> eventsMatchingPredicate(EKEventStore, EKPredicate) {
    return calendar.events;
}
std::vector<EKCalendar> calendarsForEntityType(EKEventStore, long) {
    return calendar.calendars;
}

EKSource source(EKCalendar c) {
    return c->source;
}
long sourceType(EKSource s) {
    return s->type;
}
std::string title(EKSource s) {
    return s->title;
}

const std::optional<std::string>& eventIdentifier(EKEvent e) {
    return e->identifier;
}
const std::optional<std::string>& title(EKEvent e) {
    return e->title;
}
const std::optional<std::string>& location(EKEvent e) {
    return e->location;
}
const std::optional<std::string>& notes(EKEvent e) {
    return e->notes;
}
const std::optional<std::string>& URL(EKEvent e) {
    return e->url;
}
double startDate(EKEvent e) {
    return e->start;
}
double endDate(EKEvent e) {
    return e->end;
}
bool isAllDay(EKEvent e) {
    return e->allDay;
}

long status(EKEvent e) {
    // Only queries on all-day events are counted; a timed event's status leaves no trace.
    if (e->allDay) ++calendar.eventStatusQueries;
    return e->status;
}

const std::optional<std::vector<EKParticipant>>& attendees(EKEvent e) {
    return e->attendees;
}
namespace {
std::string (*sharedTextMaker)(EKEvent) = nullptr;
}

void setSharedTextMaker(std::string (*make)(EKEvent)) {
    sharedTextMaker = make;
}
// Made for every event, made again each time: a test sees the record from the shared text.
const std::string* sharedText(EKEvent e) {
    if (!sharedTextMaker) return nullptr;
    // The text lives in the event, so the next call for the same event overwrites what an earlier
    // pointer shows.
    e->shared = sharedTextMaker(e);
    return &e->shared;
}

bool isCurrentUser(EKParticipant p) {
    return p->currentUser;
}

long participantStatus(EKParticipant p) {
    // Counts queries about other participants only.
    if (!p->currentUser) ++calendar.participantStatusQueries;
    return p->status;
}
