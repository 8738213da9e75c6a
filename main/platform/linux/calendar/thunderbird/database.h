// The stored events of a Thunderbird database (local.sqlite or cache.sqlite), read from a
// snapshot in memory: the profile's files are only ever read.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/linux/calendar/ical/window.h"
#include "platform/linux/calendar/sqlite/library.h"
#include "platform/linux/calendar/thunderbird/rows.h"

namespace thunderbird {

using CalendarIds = std::set<std::string, std::less<>>;

// The items of the given calendars (by registry id) that can have an occurrence in the window:
// every series, and the single items near it; nothing for a calendar without items. Nothing at
// all when the database cannot be read whole, or its schema version is not 22 or 23. The tables
// are read side by side, each on a thread of its own and a connection of its own to the one
// snapshot, where the library allows it and threads can be had.
std::optional<StoredItems> storedItems(const sqlite::Library& sqlite, const std::string& path,
                                       const CalendarIds& calendars, const ical::Window& window);

}  // namespace thunderbird
