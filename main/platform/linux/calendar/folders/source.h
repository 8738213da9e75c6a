// The source of the iCalendar folders below the store root.
#pragma once

#include "platform/linux/calendar/source.h"

namespace folders {

calendar::Source& source();

}  // namespace folders
