// What the calendar store's handles point at. Every object lives until the process ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/eventkit.h"

namespace calendar {
class Source;
}

// An account.
struct EKSourceObject {
    std::string title;
    long type;
    // The user's own addresses in this account, lower case, without "mailto:".
    std::unordered_set<std::string> addresses;
};

struct EKCalendarObject {
    const EKSourceObject* source;
    const calendar::Source* from;  // the source that lists it
    size_t location;               // where it is, in that source's own list of its calendars
};

struct EKParticipantObject {
    bool currentUser;
    long status;
};

// What all occurrences of one VEVENT share.
struct EventItem {
    std::optional<std::string> identifier, title, location, notes, url;
    bool allDay = false;
    long status = EKEventStatusNone;
    std::optional<std::vector<EKParticipantObject>> attendees;
    std::optional<std::vector<EKParticipant>> participants;  // handles of the attendees
    std::optional<std::string> sharedText;  // by the program's maker, for several occurrences
};

// One occurrence; dates in seconds since 1970. Its item is held by the StoreEvents it came in.
struct EKEventObject {
    const EventItem* item;
    double start;
    double end;
};

namespace calendar {

// Occurrences and the items they point at: each text's items in one vector of their own, only
// ever moved whole (never copied or grown), so that the items stay where they were made.
struct StoreEvents {
    std::vector<std::vector<EventItem>> items;
    std::vector<EKEventObject> events;
};

}  // namespace calendar
