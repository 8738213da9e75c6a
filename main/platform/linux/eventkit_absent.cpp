// A calendar store with no calendars whose access is never determined: it stands in until the
// iCalendar folder store is built.
#include <thread>

#include "platform/eventkit.h"

// Empty because only its address matters: the store handle points at it and nothing here reads
// through it.
struct EKEventStoreObject {};

// Each call returns the address of the same static object, so the handle stays valid until the
// process ends and must not be freed.
EKEventStore EKEventStoreInit() {
    static EKEventStoreObject store;
    return &store;
}

void requestFullAccessToEventsWithCompletion(
    EKEventStore, std::function<void(bool, std::optional<NSError>)> completion) {
    // The completion runs on a detached thread, possibly before this function returns, so it must
    // not rely on the caller's thread. It is moved into the closure because the parameter itself
    // ends with the call.
    std::thread([completion = std::move(completion)] { completion(false, std::nullopt); }).detach();
}

long authorizationStatusForEntityType(long) {
    // Stays the same even after a request has been answered with false.
    return EKAuthorizationStatusNotDetermined;
}

EKPredicate predicateForEventsWithStartDate(EKEventStore, double startDate, double endDate) {
    return {startDate, endDate};
}

std::vector<EKEvent> eventsMatchingPredicate(EKEventStore, EKPredicate) {
    return {};
}
std::vector<EKCalendar> calendarsForEntityType(EKEventStore, long) {
    return {};
}

// With no calendars and no events, no handle ever reaches these.
EKSource source(EKCalendar) {
    return nullptr;
}
long sourceType(EKSource) {
    return EKSourceTypeLocal;
}
std::string title(EKSource) {
    return {};
}
std::optional<std::string> eventIdentifier(EKEvent) {
    return {};
}
// Empty braces give nullopt here, but an empty string in title(EKSource).
std::optional<std::string> title(EKEvent) {
    return {};
}
std::optional<std::string> location(EKEvent) {
    return {};
}
std::optional<std::string> notes(EKEvent) {
    return {};
}
std::optional<std::string> URL(EKEvent) {
    return {};
}
double startDate(EKEvent) {
    return 0;
}
double endDate(EKEvent) {
    return 0;
}
bool isAllDay(EKEvent) {
    return false;
}
long status(EKEvent) {
    return EKEventStatusNone;
}
// This is nullopt, not an empty list.
std::optional<std::vector<EKParticipant>> attendees(EKEvent) {
    return {};
}
bool isCurrentUser(EKParticipant) {
    return false;
}
long participantStatus(EKParticipant) {
    return EKParticipantStatusUnknown;
}
