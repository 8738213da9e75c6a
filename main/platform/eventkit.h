// The calendar store, shaped after EventKit: one store handle and the few operations the calendar
// commands call. Dates are seconds since 1970-01-01 UTC; text is UTF-8. Handles stay valid until
// the process ends; a null handle means "none". An event's text and attendees are the store's
// own, as long-lived as the event.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct EKEventStoreObject;
struct EKEventObject;
struct EKCalendarObject;
struct EKSourceObject;
struct EKParticipantObject;

using EKEventStore = EKEventStoreObject*;
using EKEvent = const EKEventObject*;
using EKCalendar = const EKCalendarObject*;
using EKSource = const EKSourceObject*;
using EKParticipant = const EKParticipantObject*;

struct NSError {
    std::string localizedDescription;
};

struct EKPredicate {
    double startDate;
    double endDate;
};

constexpr long EKEntityTypeEvent = 0;

constexpr long EKAuthorizationStatusNotDetermined = 0;
constexpr long EKAuthorizationStatusRestricted = 1;
constexpr long EKAuthorizationStatusDenied = 2;
constexpr long EKAuthorizationStatusFullAccess = 3;
constexpr long EKAuthorizationStatusWriteOnly = 4;

constexpr long EKEventStatusNone = 0;
constexpr long EKEventStatusConfirmed = 1;
constexpr long EKEventStatusTentative = 2;
constexpr long EKEventStatusCanceled = 3;

constexpr long EKParticipantStatusUnknown = 0;
constexpr long EKParticipantStatusPending = 1;
constexpr long EKParticipantStatusAccepted = 2;
constexpr long EKParticipantStatusDeclined = 3;
constexpr long EKParticipantStatusTentative = 4;
constexpr long EKParticipantStatusDelegated = 5;
constexpr long EKParticipantStatusCompleted = 6;
constexpr long EKParticipantStatusInProcess = 7;

constexpr long EKSourceTypeLocal = 0;
constexpr long EKSourceTypeExchange = 1;
constexpr long EKSourceTypeCalDAV = 2;
constexpr long EKSourceTypeMobileMe = 3;
constexpr long EKSourceTypeSubscribed = 4;
constexpr long EKSourceTypeBirthdays = 5;

// Gives a handle at once; nothing is read until an operation asks.
EKEventStore EKEventStoreInit();

// The completion runs once, on a thread other than the caller's.
void requestFullAccessToEventsWithCompletion(
    EKEventStore store, std::function<void(bool granted, std::optional<NSError> error)> completion);

long authorizationStatusForEntityType(long entityType);

// Over all calendars of the store.
EKPredicate predicateForEventsWithStartDate(EKEventStore store, double startDate, double endDate);
std::vector<EKEvent> eventsMatchingPredicate(EKEventStore store, EKPredicate predicate);
std::vector<EKCalendar> calendarsForEntityType(EKEventStore store, long entityType);

EKSource source(EKCalendar calendar);
long sourceType(EKSource source);
std::string title(EKSource source);

const std::optional<std::string>& eventIdentifier(EKEvent event);
const std::optional<std::string>& title(EKEvent event);
const std::optional<std::string>& location(EKEvent event);
const std::optional<std::string>& notes(EKEvent event);
// The URL's absoluteString.
const std::optional<std::string>& URL(EKEvent event);
double startDate(EKEvent event);
double endDate(EKEvent event);
bool isAllDay(EKEvent event);
long status(EKEvent event);
const std::optional<std::vector<EKParticipant>>& attendees(EKEvent event);

// Not EventKit's: the program's own text of what every occurrence of an event shares, made by
// make (which sees no occurrence's dates) once for each event of several occurrences as the store
// reads it, on the threads that read it, and kept with the event; none for an event of one. Set
// before events are asked for.
void setSharedTextMaker(std::string (*make)(EKEvent event));
const std::string* sharedText(EKEvent event);

bool isCurrentUser(EKParticipant participant);
long participantStatus(EKParticipant participant);
