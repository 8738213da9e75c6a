// Thunderbird's calendar registry, read from a profile's prefs.js.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace thunderbird {

enum class RegistryKind { storage, caldav, ics };

// One calendar of the registry (calendar.registry.<id>.*) that is enabled and whose items this
// profile holds: a local one, or a network one that keeps a cached copy.
struct RegisteredCalendar {
    std::string id;
    RegistryKind kind;
    std::string name;
    // The e-mail address of the identity the calendar's invitations go to, lower case; empty
    // when it has none.
    std::string address;
};

// The calendars of prefs.js in Thunderbird's own order (calendar.list.sortOrder), the rest after
// them by id. Other kinds of calendars (Google's, Exchange's add-ons, memory, ...) are left out.
std::vector<RegisteredCalendar> registeredCalendars(std::string_view prefs);

}  // namespace thunderbird
