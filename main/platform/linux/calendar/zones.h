// The VTIMEZONEs of item files. Most files of a store carry copies of the same few definitions,
// and libical expands a zone's changes afresh for each zone object, which costs far more than
// parsing the file: files that define a zone the same way share one zone object.
#pragma once

#include "platform/linux/calendar/ical_library.h"

// The zone that calendar's VTIMEZONE with this TZID defines, or null (also when its changes
// recur more often than monthly). Safe from any thread.
icaltimezone* fileZone(const IcalLibrary& ical, icalcomponent* calendar, const char* tzid);

// The zone database's zone of that name, or null. Safe from any thread.
icaltimezone* systemZone(const IcalLibrary& ical, const char* name);
