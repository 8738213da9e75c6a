// The calendars and their items as Akonadi's server keeps them, read by the same queries from
// SQLite or MySQL (the one with its tables' names in lower case, which the other also finds).
#pragma once

#include <optional>
#include <vector>

#include "platform/linux/calendar/akonadi/rows.h"

namespace akonadi {

struct StoredCalendars {
    std::vector<Collection> collections;  // by resource, then by collection, in Akonadi's order
    std::vector<StoredPart> parts;        // of those collections, in the items' order
};

// The enabled collections of events (searches left out) and the payloads of their items that
// are shown (hidden ones left out). Nothing when the schema is not of a version read (41 to 43)
// or a query fails.
std::optional<StoredCalendars> storedCalendars(Database& database);

}  // namespace akonadi
