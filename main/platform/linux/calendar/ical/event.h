// What every occurrence of one VEVENT shares, as the engine hands it out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/calendar/ical/document.h"

namespace ical {

enum class EventStatus { none, confirmed, tentative, cancelled };

// PARTSTAT; an absent one is needsAction, one of no known name other.
enum class Participation {
    other,
    needsAction,
    accepted,
    declined,
    tentative,
    delegated,
    completed,
    inProcess
};

struct Participant {
    std::string address;  // as written
    Participation status;
};

// Texts are valid UTF-8; an empty URL, LOCATION or DESCRIPTION is none, an empty SUMMARY empty
// text.
struct Event {
    std::optional<std::string> identifier, title, location, notes, url;
    bool allDay = false;
    EventStatus status = EventStatus::none;
    std::optional<std::vector<Participant>> participants;  // none when it names no ATTENDEE
};

Event eventOf(const Vevent& vevent);

}  // namespace ical
