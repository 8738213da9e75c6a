// The zones that item files' TZIDs name: the file's own VTIMEZONE of that TZID, else the zone
// database's zone of that name. Most files of a store carry copies of the same few definitions,
// and libical expands a zone's changes afresh for each zone object, which costs far more than
// parsing the file: files that define a zone the same way share one zone object.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/linux/calendar/ical/budget.h"
#include "platform/linux/calendar/ical/ical_library.h"

// A VTIMEZONE's zone, and the wall-clock span its observances cover: from its first onset to its
// last, or for good while a rule has no end.
struct FileZone {
    icaltimezone* zone;
    int64_t firstWall;
    int64_t lastWall;
};

// What a TZID names: the file's definition, the zone database's zone, both or neither.
struct NamedZone {
    const FileZone* file = nullptr;
    icaltimezone* database = nullptr;
};

// The zone that holds at a wall-clock time: the definition within its span, else the zone
// database's, else the definition; null for neither (read as floating).
icaltimezone* zoneAt(const NamedZone& named, const icaltimetype& wall);

// Resolves the TZIDs of one file's items, each once.
class FileZones {
  public:
    FileZones(const IcalLibrary& ical, const FileBudget& budget) : ical_(ical), budget_(budget) {}

    // What a TZID names in one of the file's calendars (or null). White space around TZIDs does
    // not count. The zone database serves a name as it stands, without a leading solidus, or
    // mapped from a Windows zone name. Once the file's budget is spent, no further VTIMEZONE is
    // taken on: libical's work on a new zone cannot be cut short.
    const NamedZone& named(icalcomponent* calendar, std::string_view tzid);

  private:
    struct Calendar {
        std::map<std::string, icalcomponent*, std::less<>> definitions;
        std::map<std::string, NamedZone, std::less<>> named;
    };

    Calendar& calendar(icalcomponent* component);

    const IcalLibrary& ical_;
    const FileBudget& budget_;
    std::map<icalcomponent*, Calendar> calendars_;
    unsigned used_ = 0;
};

// The zone database's zone of that name, or null. Safe from any thread.
icaltimezone* systemZone(const IcalLibrary& ical, const char* name);
