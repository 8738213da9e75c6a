// Akonadi's MySQL database, read from the server it runs for itself while it runs: over its
// socket, without a password (the server grants everything to its one user), in one read-only
// transaction that sees one state of it.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/calendar/akonadi/store.h"

namespace akonadi {

// Nothing when libmariadb cannot be opened, the server does not answer in time, or the database
// cannot be read whole.
std::optional<StoredCalendars> mysqlCalendars(const std::string& socket,
                                              const std::string& database);

}  // namespace akonadi
