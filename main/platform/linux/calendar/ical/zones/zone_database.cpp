/*
 * Turns a TZID or a TZ value into a compiled zone read from TZif files. A TZID is looked up first
 * among the calling thread's last answers, then in one process-wide database whose lock covers
 * both its tables and the file reading. There a name resolves through its own file, a link or a
 * Windows name. Zones can be handed out as bare pointers because that database is never destroyed
 * and drops no entry. TZ values share the path for names, then fall back to a POSIX rule and to
 * UTC.
 */
#include "platform/linux/calendar/ical/zones/zone_database.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/linux/calendar/ical/file.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/text/text.h"
#include "platform/linux/calendar/ical/thread_held.h"
#include "platform/linux/calendar/ical/zones/posix_tz.h"
#include "platform/linux/calendar/ical/zones/tzif.h"
#include "platform/linux/calendar/ical/zones/windows_zones.h"
#include "platform/linux/calendar/ical/zones/zone_links.h"
#include "platform/linux/calendar/ical/zones/zone_table.h"

namespace ical {

namespace {

// An empty TZDIR counts as unset.
std::string databaseFolder() {
    const char* folder = std::getenv("TZDIR");
    return folder && *folder ? folder : "/usr/share/zoneinfo";
}

}  // namespace

bool isZoneName(std::string_view name) {
    if (name.empty() || name.size() > longestZoneName) return false;
    size_t begin = 0;
    // Running while begin equals the size catches a trailing slash: in "Europe/" begin reaches 7,
    // the part there is empty and the name is refused. For "UTC" begin goes to 4 and the loop
    // ends.
    while (begin <= name.size()) {
        size_t end = std::min(name.find('/', begin), name.size());
        std::string_view part = name.substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("._+-", c))
                return false;
        begin = end + 1;
    }
    return true;
}

std::shared_ptr<const Zone> readZoneFile(const std::string& path) {
    // Asking for one byte past the cap tells an oversized file from one that just fits, so a
    // truncated file is never parsed.
    std::optional<std::string> bytes = readFileStart(path, zoneFileCap + 1);
    if (!bytes || bytes->size() > zoneFileCap) return nullptr;
    return zoneFromTzif(*bytes);
}

// Only the files found are kept: the names tried are outside input.
const Zone* ZoneDatabase::file(std::string_view name) {
    // Runs under the lock that find takes. Keyed by file name, so a link and its target share one
    // zone.
    std::string key(name);
    auto found = files_.find(key);
    if (found != files_.end()) return found->second.get();
    std::shared_ptr<const Zone> zone = readZoneFile(folder_ + "/" + key);
    if (zone) files_.emplace(std::move(key), zone);
    return zone.get();
}

// The file of the name, else of the zone it links to, else of the Windows name's zone.
const Zone* ZoneDatabase::resolve(std::string_view name) {
    // A Windows name such as "W. Europe Standard Time" fails this test on its spaces and goes on
    // to the mapping below.
    if (isZoneName(name)) {
        if (const Zone* zone = file(name)) return zone;
        if (std::optional<std::string_view> linked = linkedZone(name)) return file(*linked);
        return nullptr;
    }
    std::optional<std::string> windows = ianaZoneForWindowsZone(name);
    // The mapped name becomes part of a path too, so it passes the same test as a TZID.
    if (!windows || !isZoneName(*windows)) return nullptr;
    if (const Zone* zone = file(*windows)) return zone;
    std::optional<std::string_view> linked = linkedZone(*windows);
    return linked ? file(*linked) : nullptr;
}

const Zone* ZoneDatabase::find(std::string_view tzid) {
    std::string_view name = trimmed(tzid);
    if (name.starts_with('/')) name.remove_prefix(1);
    if (name.empty() || name.size() > longestZoneName) return nullptr;
    std::lock_guard guard(lock_);
    auto found = names_.find(std::string(name));
    // A null here is an answer too: a remembered miss returns without trying the disk again.
    if (found != names_.end()) return found->second;
    const Zone* zone = resolve(name);
    // Names the database lacks are outside input: only so many are remembered.
    if (zone || names_.size() < rememberedNameCap) names_.emplace(name, zone);
    return zone;
}

const Zone* databaseZone(std::string_view tzid) {
    static auto* database = new ZoneDatabase(databaseFolder());
    // Each thread keeps its last few answers: a store's files name the same few zones, and every
    // reader thread would otherwise take the database's lock for each file.
    struct Answer {
        std::string tzid;
        const Zone* zone = nullptr;
    };
    struct Answers {
        std::array<Answer, 4> last;
        size_t next = 0;
    };
    constexpr size_t longest = 64;
    Answers* answers = threadHeld<Answers>().get();
    // An empty tzid marks a slot not yet filled.
    for (const Answer& answer : answers->last)
        if (!answer.tzid.empty() && answer.tzid == tzid) return answer.zone;
    const Zone* zone = database->find(tzid);
    if (!tzid.empty() && tzid.size() <= longest) {
        // Slots are reused in turn, so a fifth new TZID replaces the first. The key is the TZID as
        // given, before find trims it.
        answers->last[answers->next] = {std::string(tzid), zone};
        answers->next = (answers->next + 1) % answers->last.size();
    }
    return zone;
}

std::shared_ptr<const Zone> zoneFromTz(const char* tz) {
    static const auto utc = std::make_shared<const Zone>(0, std::vector<ZoneChange>{});
    if (!tz) {
        std::shared_ptr<const Zone> zone = readZoneFile("/etc/localtime");
        return zone ? zone : utc;
    }
    std::string_view value = tz;
    bool file = value.starts_with(':');
    if (file) value.remove_prefix(1);
    if (value.starts_with('/')) {
        std::shared_ptr<const Zone> zone = readZoneFile(std::string(value));
        // With a colon the value can only be a file, so failure means UTC; without one, it is
        // still tried as a POSIX rule.
        if (zone || file) return zone ? zone : utc;
    } else if (!value.empty()) {
        // The database owns this zone, hence the deleter that does nothing. A value like
        // "CET-1CEST" that names no file goes on to the rule parser.
        if (const Zone* zone = databaseZone(value))
            return std::shared_ptr<const Zone>(zone, [](const Zone*) {});
        if (file) return utc;
    }
    std::optional<PosixTz> rule = parsePosixTz(value);
    if (!rule) return utc;
    // With no listed changes and a tail starting before any time a zone accepts, the yearly rules
    // decide every offset; without rules the standard offset always holds.
    return std::make_shared<const Zone>(rule->standard, std::vector<ZoneChange>{},
                                        std::move(rule->changes), beforeAllTime);
}

const Zone& localZone() {
    static const std::shared_ptr<const Zone> zone = zoneFromTz(std::getenv("TZ"));
    return *zone;
}

}  // namespace ical
