// The parts query split into ranges of the items' ids, for connections to one SQLite snapshot
// to read side by side.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/calendar/akonadi/rows.h"

namespace akonadi {

// The parts query whole, or where the items of events are many, queries over ranges of their ids
// whose rows one after another are the whole query's, in its order. That is so where SQLite's
// plans show that a range reads every table as the whole query does but the items, which it
// reads by their ids as rowids, and neither sorts rows of its own (an item's rows could then
// come in another order); otherwise, or when a query fails, the query is read whole.
std::vector<std::string> partQueries(Database& database);

}  // namespace akonadi
