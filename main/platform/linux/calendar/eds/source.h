// The source of Evolution Data Server's calendars, over the session bus.
#pragma once

#include "platform/linux/calendar/source.h"

namespace eds {

calendar::Source& source();

}  // namespace eds
