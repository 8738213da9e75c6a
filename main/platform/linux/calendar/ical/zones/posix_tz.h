// POSIX TZ rule strings ("CET-1CEST,M3.5.0,M10.5.0/3"), as `TZ` and TZif files' footers hold them,
// with the extensions TZif version 3 allows (rule times from -167 to 167 hours).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/calendar/ical/zones/zone_table.h"

namespace ical {

struct PosixTz {
    int32_t standard;                   // the offset east of UTC when no daylight time holds
    std::vector<YearlyChange> changes;  // none, or daylight time's start and end
};

std::optional<PosixTz> parsePosixTz(std::string_view text);

}  // namespace ical
