// Thunderbird's calendars: the local ones and the cached copies of its network ones, read from
// the default profile's databases. Nothing of the profile is ever written or locked.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/calendar/source.h"

namespace thunderbird {

// Where one calendar's items are: its database, and its registry id there (cal_id).
struct ThunderbirdCalendar {
    std::string database;
    std::string id;
};

// Whether a Thunderbird profile is there: a default profile's prefs.js can be read.
bool thunderbirdPresent();

// The enabled calendars that keep their items in the profile, profile by profile in
// Thunderbird's own order, each its own account: CalDAV for a CalDAV calendar, titled by its
// name; Subscribed for an iCalendar subscription; Local for a calendar on this computer.
// Each with its place added to places (its location is its index there).
std::vector<EKCalendar> thunderbirdCalendars(const calendar::Source& from,
                                             std::vector<ThunderbirdCalendar>& places);

// The items of the calendars that can have an occurrence in the window. A database that cannot
// be read whole (of another schema, damaged, over its caps) gives nothing.
std::vector<calendar::SourceText> thunderbirdTexts(const std::vector<EKCalendar>& calendars,
                                                   const calendar::Source& from,
                                                   const std::vector<ThunderbirdCalendar>& places,
                                                   const ical::Window& window);

}  // namespace thunderbird
