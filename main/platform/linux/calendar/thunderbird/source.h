// The source of Thunderbird's calendars, read from its profiles' databases.
#pragma once

#include "platform/linux/calendar/source.h"

namespace thunderbird {

calendar::Source& source();

}  // namespace thunderbird
