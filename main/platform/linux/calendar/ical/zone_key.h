// Which VTIMEZONEs define the same zone. Most files of a store carry copies of the same few
// definitions; comparing what libical expands a zone's changes from spares writing each copy out
// as text to compare it.
#pragma once

#include <string>

#include "platform/linux/calendar/ical/ical_library.h"

// The TZID and, observance by observance, the kind, start, offsets, dates and rules, as bytes:
// definitions with the same key have the same changes, whatever else their text holds.
std::string zoneKey(const IcalLibrary& ical, icalcomponent* zone);
