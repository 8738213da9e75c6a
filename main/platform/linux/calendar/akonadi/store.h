// The calendars and their items as Akonadi's server keeps them, read by the same queries from
// SQLite or MySQL (the one with its tables' names in lower case, which the other also finds).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/calendar/akonadi/rows.h"

namespace akonadi {

struct StoredCalendars {
    std::vector<Collection> collections;  // by resource, then by collection, in Akonadi's order
    std::vector<StoredPart> parts;        // of those collections, in the items' order
};

// The query of the payload parts of the items of events, in the order of the items' ids: of all
// items, or of those with ids first to last (both counted).
std::string partsQuery();
std::string partsQuery(int64_t first, int64_t last);

// The first and the last id of the items of events, a row for each type of that name.
extern const char* const eventItemsQuery;

// Adds the part of a row of the parts query to parts when it is of a collection read.
using TakePart = std::function<void(const Row& row, std::vector<StoredPart>& parts)>;

// Reads the rows of the parts query, in its order, taking each into parts; false when a query
// fails.
using ReadParts = std::function<bool(const TakePart& take, std::vector<StoredPart>& parts)>;

// The enabled collections of events (searches left out) and the payloads of their items that
// are shown (hidden ones left out), the parts read by readParts or else by the parts query on
// the database. Nothing when the schema is not of a version read (41 to 43) or a query fails.
std::optional<StoredCalendars> storedCalendars(Database& database, const ReadParts& readParts);
std::optional<StoredCalendars> storedCalendars(Database& database);

}  // namespace akonadi
