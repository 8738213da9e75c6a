// The source of KDE's calendars, read from Akonadi's database.
#pragma once

#include "platform/linux/calendar/source.h"

namespace akonadi {

calendar::Source& source();

}  // namespace akonadi
