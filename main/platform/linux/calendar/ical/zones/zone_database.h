// The system's zone database: the TZif files under a folder, found by the names TZIDs give them.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/linux/calendar/ical/zones/zone.h"

namespace ical {

class ZoneDatabase {
  public:
    explicit ZoneDatabase(std::string folder) : folder_(std::move(folder)) {}

    // As databaseZone says; each file is compiled once and kept with the database.
    const Zone* find(std::string_view tzid);

  private:
    const Zone* resolve(std::string_view name);
    const Zone* file(std::string_view name);

    std::string folder_;
    std::mutex lock_;
    std::unordered_map<std::string, const Zone*> names_;
    std::unordered_map<std::string, std::shared_ptr<const Zone>> files_;
};

// The zone of a TZif file at path, or null: a regular file whose bytes are a zone's.
std::shared_ptr<const Zone> readZoneFile(const std::string& path);

// A name that can only be a file under the database's folder: relative, its parts of letters,
// digits and . _ + -, none of them empty, . or ..
bool isZoneName(std::string_view name);

}  // namespace ical
