// Zones from the system's database, TZ and POSIX rules, checked against the C library, which
// reads the same files its own way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/zones/tzif.h"
#include "platform/linux/calendar/ical/zones/zone.h"
#include "platform/linux/calendar/ical/zones/zone_database.h"
#include "unit/ical/zone_test_support.h"

using namespace ical;

namespace fs = std::filesystem;

namespace {

// The system's database, or another given as the reader would take it (a Debian 13 root's).
const std::string systemFolder = getenv("TZDIR") ? getenv("TZDIR") : "/usr/share/zoneinfo";

// Reads in binary up to the end. A file that cannot be opened gives an empty string, which the
// TZif check below then passes over.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A folder of the test's own, removed at the end.
struct Folder {
    fs::path path;
    Folder() {
        // mkdtemp writes the final name over the X's, so it needs an array it can change, and path
        // keeps a copy once the array is gone.
        char name[] = "/tmp/zone_test.XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { fs::remove_all(path); }
};

}  // namespace

// Walks the folder on disk and asks the database for each zone by its relative path, so a zone the
// reader cannot load fails by name.
TEST(SystemZones, EveryZoneAgreesWithTheCLibraryFrom1900To2100) {
    // Zones of leap seconds are left out: the C library counts them in its times there.
    ZoneDatabase database(systemFolder);
    // Counted so that an empty or misplaced folder cannot pass by comparing nothing.
    size_t compared = 0;
    for (auto it = fs::recursive_directory_iterator(systemFolder);
         it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().lexically_relative(systemFolder).string();
        // Names are relative to the root, so just the top-level folders match. Disabling the
        // pending recursion keeps the iterator from entering them; continue alone would not.
        if (it->is_directory() && (name == "right" || name == "posix")) {
            it.disable_recursion_pending();
            continue;
        }
        // The folder also holds tables and other text; the four-byte magic at the front tells
        // zones from those.
        if (!it->is_regular_file() || bytesOf(it->path()).substr(0, 4) != "TZif") continue;
        const Zone* zone = database.find(name);
        ASSERT_NE(zone, nullptr) << name;
        // The colon and full path make the C library read this very file. The object holds TZ for
        // the whole process and must live until disagreement returns.
        CLibraryZone expected(":" + it->path().string());
        EXPECT_EQ(disagreement(*zone, expected, at(1900, 1, 1), at(2100, 12, 31)), "") << name;
        ++compared;
    }
    EXPECT_GT(compared, 300u);
}

// Files under right/ count leap seconds in their change times, and the reader has to take them
// out. Berlin's change at 01:00 UTC on 2025-03-30 is tested one second before and at the instant
// itself, so a change placed even a second late or early shows.
TEST(SystemZones, LeapSecondFilesReadAsTheirPosixZones) {
    if (!fs::exists(systemFolder + "/right")) GTEST_SKIP() << "no zones of leap seconds here";
    ZoneDatabase database(systemFolder);
    const Zone* right = database.find("right/Europe/Berlin");
    const Zone* posix = database.find("Europe/Berlin");
    ASSERT_NE(right, nullptr);
    // Their data ends where the list of leap seconds expires.
    for (int64_t t : {at(2025, 3, 30, 1) - 1, at(2025, 3, 30, 1), at(1990, 10, 1), at(1975, 7, 1)})
        EXPECT_EQ(offsetAtUtc(*right, t), offsetAtUtc(*posix, t)) << t;
}

// Each case gives a wall time and the UTC instant it must map to. In Berlin's gap 02:30 is read at
// the earlier +1 and becomes 01:30 UTC; in its repeated hour 02:30 is read at the first +2 and
// becomes 00:30 UTC. Lord Howe shifts by half an hour, which catches code that assumes a whole
// one.
TEST(SystemZones, GapsAndRepeatedHoursZonedAndFloating) {
    // Zoned through the database, floating through TZ (a name and a POSIX rule).
    struct Case {
        const char* zone;
        int64_t wall;
        int64_t utc;
    } cases[] = {
        // Spring forward: the offset before the gap.
        {"Europe/Berlin", at(2027, 3, 28, 2, 30), at(2027, 3, 28, 1, 30)},
        {"America/New_York", at(2027, 3, 14, 2, 30), at(2027, 3, 14, 7, 30)},
        {"Australia/Lord_Howe", at(2027, 10, 3, 2, 15), at(2027, 10, 2, 15, 45)},
        // Fall back: the first occurrence.
        {"Europe/Berlin", at(2027, 10, 31, 2, 30), at(2027, 10, 31, 0, 30)},
        {"America/New_York", at(2027, 11, 7, 1, 30), at(2027, 11, 7, 5, 30)},
        {"Australia/Lord_Howe", at(2027, 4, 4, 1, 45), at(2027, 4, 3, 14, 45)},
        // Either side of them, and far past the last change the files list.
        {"Europe/Berlin", at(2027, 3, 28, 1, 59, 59), at(2027, 3, 28, 0, 59, 59)},
        {"Europe/Berlin", at(2027, 3, 28, 3), at(2027, 3, 28, 1)},
        {"Europe/Berlin", at(2027, 10, 31, 3), at(2027, 10, 31, 2)},
        {"Europe/Berlin", at(2527, 3, 30, 2, 30), at(2527, 3, 30, 1, 30)},
        {"Europe/Berlin", at(2527, 10, 26, 2, 30), at(2527, 10, 26, 0, 30)},
        {"America/New_York", at(9999, 11, 7, 1, 30), at(9999, 11, 7, 5, 30)},
    };
    // POSIX offsets count westward, so CET-1 is one hour ahead of UTC. Daylight time defaults to
    // one hour more than standard and changes to 02:00, which is why Lord Howe spells out its +11
    // and Berlin its /3.
    const char* floating[][2] = {
        {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"},
        {"America/New_York", "EST5EDT,M3.2.0,M11.1.0"},
        {"Australia/Lord_Howe", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"},
    };
    for (const Case& c : cases) {
        const Zone* zoned = databaseZone(c.zone);
        ASSERT_NE(zoned, nullptr) << c.zone;
        EXPECT_EQ(utcFromWall(*zoned, c.wall), c.utc) << c.zone << " " << c.wall;
        for (const auto& [name, rule] : floating) {
            // Compared as a std::string, since two char pointers would compare by address.
            if (std::string(name) != c.zone) continue;
            // The name and the rule must both give the instant the database gave.
            for (const char* tz : {name, rule}) {
                std::shared_ptr<const Zone> local = zoneFromTz(tz);
                EXPECT_EQ(utcFromWall(*local, c.wall), c.utc) << tz << " " << c.wall;
            }
        }
    }
}

// The rules between them cover each way of writing a change day: month, week and weekday, Julian
// days from 1 that skip February 29, and days from 0 that count it.
TEST(LocalZone, PosixRulesAgreeWithTheCLibrary) {
    const char* rules[] = {
        "EST5EDT,M3.2.0,M11.1.0",
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",  // southern, half an hour
        "IST-2IDT,M3.4.4/26,M10.5.0",            // past 24 hours
        "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",       // negative times
        "AAA3BBB,J60/1:30,J300/4",               // Julian days
        "AAA-4BBB-5:30:15,59/3,300",             // zero-based days, leap days counted
        "<-0330>3:30",                           // no daylight time
        "UTC0",
    };
    // zoneFromTz gets the rule as an argument while CLibraryZone puts it in the environment, so
    // the two readings stay independent.
    for (const char* rule : rules) {
        std::shared_ptr<const Zone> zone = zoneFromTz(rule);
        CLibraryZone expected(rule);
        EXPECT_EQ(disagreement(*zone, expected, at(1970, 1, 1), at(2100, 12, 31)), "") << rule;
    }
    // Daylight time all year. The C library reads standard time in each UTC year's first hours,
    // where the year's rule has not started yet; RFC 8536 reads daylight time.
    std::shared_ptr<const Zone> always = zoneFromTz("EST5EDT,0/0,J365/25");
    // The first two instants lie on either side of that 05:00 seam, where a gap in the coverage
    // would show as -5 hours.
    for (int64_t t : {at(2027, 1, 1, 2), at(2027, 1, 1, 6), at(2027, 7, 1), at(2027, 12, 31, 23)})
        EXPECT_EQ(offsetAtUtc(*always, t), -4 * 3600) << t;
    // 00:30 on New Year's Day at -4 hours is 04:30 UTC; standard time would give 05:30.
    EXPECT_EQ(utcFromWall(*always, at(2027, 1, 1, 0, 30)), at(2027, 1, 1, 4, 30));
    // Not a zone: UTC, as the C library reads it.
    for (const char* bad :
         {"", "EST5EDT,M13.1.0,M11.1.0", "E5", "EST5EDT,M3.2.0", "EST25", ":Nowhere/Zone"}) {
        // A rejected value still gives a zone to read from, not a null pointer. Among the causes
        // are month 13, a one-letter name, a start without an end, an offset past 24 hours and a
        // file that does not exist.
        std::shared_ptr<const Zone> zone = zoneFromTz(bad);
        for (int64_t t : {at(2027, 1, 1), at(2027, 7, 1)}) {
            EXPECT_EQ(offsetAtUtc(*zone, t), 0) << bad;
            EXPECT_EQ(utcFromWall(*zone, t), t) << bad;
        }
    }
}

// A name may stand with or without the leading colon, as a relative name or a full path. Berlin in
// July is at 7200 seconds, so a value that fell back to UTC would not match.
TEST(LocalZone, NamesPathsAndUnset) {
    const Zone* berlin = databaseZone("Europe/Berlin");
    int64_t summer = at(2027, 7, 1);
    for (const char* tz : {"Europe/Berlin", ":Europe/Berlin", ":/usr/share/zoneinfo/Europe/Berlin",
                           "/usr/share/zoneinfo/Europe/Berlin"})
        EXPECT_EQ(offsetAtUtc(*zoneFromTz(tz), summer), offsetAtUtc(*berlin, summer)) << tz;
    CLibraryZone machine("/etc/localtime");
    // A null pointer stands for an unset TZ, which means the machine's own zone in /etc/localtime.
    std::shared_ptr<const Zone> unset = zoneFromTz(nullptr);
    EXPECT_EQ(disagreement(*unset, machine, at(1970, 1, 1), at(2040, 1, 1)), "");
}

// The old names are not among the copied files, so a look-up succeeds only by way of the current
// name.
TEST(ZoneNames, LegacyNamesResolveWithoutTheirLinks) {
    // A database as Debian 13 ships it without tzdata-legacy: canonical zones only.
    Folder folder;
    for (const char* name : {"America/New_York", "Asia/Kolkata", "Europe/Kyiv"}) {
        // copy_file does not create folders, so the parent comes first. Resolving the source
        // beforehand copies the zone's data even where the system has a link.
        fs::create_directories((folder.path / name).parent_path());
        fs::copy_file(fs::canonical(systemFolder + "/" + name), folder.path / name);
    }
    ZoneDatabase database(folder.path);
    // Expected offsets come from the full database, so a legacy name is checked against the zone
    // it should mean and not merely for being found.
    ZoneDatabase system(systemFolder);
    struct Case {
        const char* tzid;
        const char* zone;
    } cases[] = {
        {"US/Eastern", "America/New_York"},       {"Asia/Calcutta", "Asia/Kolkata"},
        {"Europe/Kiev", "Europe/Kyiv"},           {" /US/Eastern\r\n", "America/New_York"},
        {"America/New_York", "America/New_York"},
    };
    // One case adds a leading space and slash and a trailing line break to the name, which must be
    // stripped before the look-up.
    for (const Case& c : cases) {
        const Zone* zone = database.find(c.tzid);
        ASSERT_NE(zone, nullptr) << c.tzid;
        for (int64_t t : {at(1990, 1, 1), at(2027, 1, 1), at(2027, 7, 1)})
            EXPECT_EQ(offsetAtUtc(*zone, t), offsetAtUtc(*system.find(c.zone), t)) << c.tzid;
    }
    // A valid zone that this folder lacks stays unknown, so the look-up does not fall back to the
    // system's folder.
    EXPECT_EQ(database.find("Europe/Berlin"), nullptr);
}

TEST(ZoneNames, WindowsNamesThroughIcu) {
    struct Case {
        const char* windows;
        const char* zone;
    } cases[] = {
        {"W. Europe Standard Time", "Europe/Berlin"},
        {"Eastern Standard Time", "America/New_York"},
        {"India Standard Time", "Asia/Kolkata"},
        {"  Tokyo Standard Time ", "Asia/Tokyo"},
    };
    for (const Case& c : cases) {
        const Zone* zone = databaseZone(c.windows);
        ASSERT_NE(zone, nullptr) << c.windows;
        // One instant in winter and one in summer, so that a zone with the right standard offset
        // but other daylight rules fails.
        for (int64_t t : {at(2027, 1, 1), at(2027, 7, 1)})
            EXPECT_EQ(offsetAtUtc(*zone, t), offsetAtUtc(*databaseZone(c.zone), t)) << c.windows;
    }
    EXPECT_EQ(databaseZone("Nowhere Standard Time"), nullptr);
}

// The folder holds one real zone, Berlin, beside entries that exist but are no zones, and the
// names try to leave the folder, reach those entries or misspell the zone.
TEST(ZoneNames, HostileNamesFindNothing) {
    Folder folder;
    fs::copy_file(systemFolder + "/Europe/Berlin", folder.path / "Berlin");
    std::ofstream(folder.path / "zone.tab") << "DE\t+5230+01322\tEurope/Berlin\n";
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a look-up
    // that did so would hang the test.
    mkfifo((folder.path / "Fifo").c_str(), 0600);
    fs::create_symlink("/etc/passwd", folder.path / "Passwd");
    ZoneDatabase database(folder.path);
    // The name with a zero byte is built with its length of 12. As a plain C string it would end
    // at "Berlin", which is a real zone and would be found.
    std::string tzids[] = {
        "../../etc/passwd",
        "/../../etc/passwd",
        "Berlin/../../../etc/passwd",
        "/etc/passwd",
        "./Berlin",
        "Berlin/",
        "//Berlin",
        "zone.tab",
        "Fifo",
        "Passwd",
        ".",
        "..",
        "",
        "   ",
        std::string("Berlin\0/../x", 12),
        std::string(100000, 'a'),
        "Berlin/" + std::string(300, 'b'),
    };
    // The message shows at most 40 characters, as one of the names is 100000 long.
    for (const std::string& tzid : tzids)
        EXPECT_EQ(database.find(tzid), nullptr) << tzid.substr(0, 40);
    // Shows that the folder works, so the failures above come from the names.
    EXPECT_NE(database.find("Berlin"), nullptr);
}

TEST(Tzif, DamagedFilesAreNoZones) {
    std::string berlin = bytesOf(systemFolder + "/Europe/Berlin");
    ASSERT_NE(zoneFromTzif(berlin), nullptr);
    // Each shorter prefix must be refused, from the empty one to the file without its last byte.
    // That byte is the newline closing the footer, so the reader has to check the footer's end
    // too.
    for (size_t length = 0; length < berlin.size(); ++length)
        EXPECT_EQ(zoneFromTzif(berlin.substr(0, length)), nullptr) << length;
    // Version 1 alone: the 32-bit data, which ends in 2037.
    std::string first = berlin;
    // The byte after the magic is the version, and zero means version 1, so the reader must stop
    // after the first block and ignore the 64-bit data and footer behind it.
    first[4] = '\0';
    std::shared_ptr<const Zone> old = zoneFromTzif(first);
    ASSERT_NE(old, nullptr);
    const Zone* current = databaseZone("Europe/Berlin");
    // Signed 32-bit times reach back only to December 1901, so the comparison begins with 1902.
    for (int64_t t = at(1902, 1, 1); t < at(2037, 1, 1); t += 5 * secondsPerDay)
        ASSERT_EQ(offsetAtUtc(*old, t), offsetAtUtc(*current, t)) << t;
}

TEST(SystemZones, ThreadsShareZonesWithoutALock) {
    // Look-ups, compilations and conversions from many threads at once agree with one thread's.
    std::vector<Observance> berlin = {
        {at(1981, 3, 29, 2), 3600, 7200, {"FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"}, {}},
        {at(1996, 10, 27, 3), 7200, 3600, {"FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"}, {}}};
    const char* names[] = {"Europe/Berlin", "US/Eastern", "Asia/Calcutta", "Australia/Lord_Howe"};
    // Folds a year's conversions into one number: 8760 hours in steps of five for each name, with
    // the zone looked up anew at every step, then the same hours in a freshly compiled VTIMEZONE.
    // A wrong offset in any thread changes its total.
    auto sum = [&](int64_t year) {
        int64_t total = 0;
        for (const char* name : names)
            for (int64_t hour = 0; hour < 8760; hour += 5)
                total += utcFromWall(*databaseZone(name), at(year, 1, 1) + hour * 3600);
        std::shared_ptr<const Zone> zone = compileVtimezone(berlin);
        for (int64_t hour = 0; hour < 8760; hour += 5)
            total += offsetAtUtc(*zone, at(year, 1, 1) + hour * 3600);
        return total;
    };
    // Sized before the threads start, so each writes its own element and the vector never moves.
    std::vector<int64_t> got(8), expected;
    std::vector<std::thread> threads;
    // i is copied because the loop changes it while threads run. The years go from 2020 to 2447,
    // so most lie past the changes the files list and rest on the closing rules.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { got[i] = sum(2020 + i * 61); });
    for (std::thread& thread : threads)
        thread.join();
    // The serial sums come after the joins, so this test has not looked the names up for the
    // threads beforehand.
    for (int i = 0; i < 8; ++i)
        expected.push_back(sum(2020 + i * 61));
    EXPECT_EQ(got, expected);
}
