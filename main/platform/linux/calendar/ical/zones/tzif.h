// Zones from TZif files (RFC 8536, versions 1 to 4), as the system's zone database holds them.
#pragma once

#include <memory>
#include <string_view>

#include "platform/linux/calendar/ical/zones/zone.h"

namespace ical {

// The zone of a TZif file's bytes, or null when they are not one: the 64-bit data of version 2
// and later (the 32-bit data of version 1), and past the last change the footer's POSIX rule.
// Leap seconds are taken out: times here are POSIX times.
std::shared_ptr<const Zone> zoneFromTzif(std::string_view bytes);

}  // namespace ical
