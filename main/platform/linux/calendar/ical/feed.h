// Item files into libical's parser. Its own string reader searches the rest of the text for the
// end of the line again for each piece of 80 bytes it hands on, so that one long line costs its
// length squared; here each line's end is found once.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/linux/calendar/ical/ical_library.h"
#include "platform/linux/calendar/ical/limits.h"

// The file's components, within the caps of limits.h,, or null when nothing in it parses.
// Properties that nothing here reads (time stamps, versions, organizer, attachments, zone names,
// extensions: see feed.cpp) are left out before libical sees them. A NUL byte, which libical would
// take for the end of the text, is read as U+FFFD.
icalcomponent* parseFile(const IcalLibrary& ical, std::string_view text);
