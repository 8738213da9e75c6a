// Windows zone names ("W. Europe Standard Time"), as Outlook and Exchange write TZIDs, mapped to
// zone database names through the table ICU carries. ICU is opened when a name first needs it,
// whichever version the system has; without it no name is mapped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ical {

// The zone database name of a Windows zone name, or none. Safe from any thread.
std::optional<std::string> ianaZoneForWindowsZone(std::string_view name);

}  // namespace ical
