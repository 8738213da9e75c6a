// What the store's handles point at. Every object lives until the process ends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/eventkit.h"

struct EKSourceObject {
    std::string title;
    long type;
    // The user's own addresses in this account, lower case, without "mailto:".
    std::unordered_set<std::string> addresses;
};

struct ThunderbirdCalendar;

struct EKCalendarObject {
    const EKSourceObject* source;
    std::string folder;          // of a calendar in the folders; empty for the others
    std::string edsSource = {};  // the EDS source UID of a calendar to read from EDS
    const ThunderbirdCalendar* thunderbird = nullptr;  // where one of Thunderbird's is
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
};

// One occurrence; dates in seconds since 1970.
struct EKEventObject {
    std::shared_ptr<const EventItem> item;
    double start;
    double end;
};
