// An in-process calendar store whose contents a test sets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/eventkit.h"

struct EKParticipantObject {
    bool currentUser = false;
    long status = EKParticipantStatusUnknown;
};

struct EKEventObject {
    std::optional<std::string> identifier, title, location, notes, url;
    double start = 0, end = 0;
    bool allDay = false;
    long status = EKEventStatusNone;
    std::optional<std::vector<EKParticipant>> attendees;
    mutable std::string shared;  // made again each time it is asked for
};

struct EKSourceObject {
    long type = EKSourceTypeCalDAV;
    std::string title;
};

struct EKCalendarObject {
    EKSource source = nullptr;
};

namespace fake {

struct CalendarStore {
    long status = EKAuthorizationStatusFullAccess;
    // What the status becomes once the request completes; none keeps it.
    std::optional<long> statusAfterRequest;
    bool granted = true;
    std::optional<NSError> requestError;
    std::vector<EKEvent> events;
    std::vector<EKCalendar> calendars;
    std::optional<EKPredicate> predicate;  // the last one asked for
    int statusQueries = 0;
    int eventStatusQueries = 0;        // asked of events that are all-day
    int participantStatusQueries = 0;  // asked of attendees that are not the current user
};

extern CalendarStore calendar;

}  // namespace fake
