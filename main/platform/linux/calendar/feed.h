// Item files into libical's parser. Its own string reader searches the rest of the text for the
// end of the line again for each piece of 80 bytes it hands on, so that one long line costs its
// length squared; here each line's end is found once.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/linux/calendar/ical_library.h"

// A content line (with the lines folded into it) longer than this, or with more parameters than
// this, is left out: libical's parser holds several copies of a line at once, and it takes time
// in the number of parameters times the length of the line.
constexpr size_t contentLineCap = 1 << 20;
constexpr unsigned parameterCap = 64;

// libical holds up to a kibibyte for each content line it keeps: a file is read up to this many
// of them, and an item that this cuts short is left out.
constexpr size_t fileLineCap = 65536;

// The file's components, or null when nothing in it parses. Properties that nothing here reads
// (time stamps, versions, organizer, attachments, zone names, extensions: see feed.cpp) are left
// out before libical sees them. A NUL byte, which libical would take
// for the end of the text, is read as U+FFFD.
icalcomponent* parseFile(const IcalLibrary& ical, std::string_view text);
