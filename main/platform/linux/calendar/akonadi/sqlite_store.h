// Akonadi's SQLite database (akonadi.db), read from a snapshot in memory: the server keeps it
// open in WAL mode, and nothing of it is ever locked or written.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/calendar/akonadi/store.h"

namespace akonadi {

// Nothing when SQLite cannot be opened, or the database cannot be read whole.
std::optional<StoredCalendars> sqliteCalendars(const std::string& path);

}  // namespace akonadi
