// The zone database's other names (US/Eastern, Asia/Calcutta, Europe/Kiev): tzdata's links, as a
// table of our own, since distributions may ship the links apart (Debian 13's tzdata-legacy).
#pragma once

#include <optional>
#include <string_view>

namespace ical {

// The current name of the zone that a link names, or none.
std::optional<std::string_view> linkedZone(std::string_view name);

}  // namespace ical
