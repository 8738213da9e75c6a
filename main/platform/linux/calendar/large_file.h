// A calendar kept as one large file (an export, a subscription, a synced single-file storage),
// read a batch of items at a time: memory follows the largest batch, not the file.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/calendar/ical/notes.h"
#include "platform/linux/calendar/ical/window.h"
#include "platform/linux/calendar/store_objects.h"

namespace calendar {

// The occurrences of the file named relative to an open folder, as if it were read whole: each
// UID's items together, with the VTIMEZONEs of their calendar. Nothing when it is not a regular
// file, cannot be read, or is over the cap; what is left out is added to notes, when given.
StoreEvents largeFileOccurrences(int folder, const std::string& name, const EKSourceObject& account,
                                 const ical::Window& window, ical::Notes* notes);

}  // namespace calendar
