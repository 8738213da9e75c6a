#include "platform/linux/calendar/ical/zone.h"

// A first cut: every zone is UTC until the tables land.
class Zone {};

int64_t utcFromWall(const Zone&, int64_t wallSeconds) {
    return wallSeconds;
}

int32_t offsetAtUtc(const Zone&, int64_t) {
    return 0;
}

const Zone* databaseZone(std::string_view) {
    return nullptr;
}

const Zone& localZone() {
    static const Zone utc;
    return utc;
}

std::shared_ptr<const Zone> zoneFromTz(const char*) {
    return std::make_shared<const Zone>();
}

std::shared_ptr<const Zone> compileVtimezone(const std::vector<Observance>&) {
    return nullptr;
}
