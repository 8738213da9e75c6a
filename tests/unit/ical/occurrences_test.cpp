// Occurrences of documents in real zones: the times of instances, EXDATEs and RECURRENCE-IDs
// around daylight-saving changes agree, and durations of days follow the wall clock.
#include "platform/linux/calendar/ical/occurrences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

using namespace ical;

namespace {

// Floating times are read in Berlin, which localZone() reads from TZ on first use.
const bool inBerlin = setenv("TZ", "Europe/Berlin", 1) == 0;

// The Central European rules under a name the database does not know.
const char* office =
    "BEGIN:VTIMEZONE\r\nTZID:Office\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
    "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

using Span = std::tuple<std::string, int64_t, int64_t>;

std::vector<Span> read(const std::string& events, double fromSeconds, double toSeconds) {
    std::string text = "BEGIN:VCALENDAR\r\n" + std::string(office) + events + "END:VCALENDAR\r\n";
    std::vector<Span> spans;
    Occurrences read = occurrencesIn(text, Window{fromSeconds * 1000, toSeconds * 1000});
    for (const Occurrence& o : read.list)
        spans.emplace_back(read.events[o.event].identifier.value_or(""), o.start, o.end);
    return spans;
}

std::string vevent(const std::string& uid, const std::string& lines) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\n" + lines + "END:VEVENT\r\n";
}

// A local time as written after DTSTART and its kin: ";TZID=Europe/Berlin:", ";TZID=Office:"
// or ":" (floating).
std::string at(const std::string& frame, const std::string& wall) {
    return frame + wall + "\r\n";
}

constexpr int64_t hour = 3600, day = 86400;
// 2027-03-28 and 2027-10-31 at 00:00Z.
constexpr int64_t spring = 1806192000, autumn = 1824940800;

}  // namespace

TEST(Occurrences, GapAndRepeatedHourAgreeForInstancesExdatesAndOverrides) {
    ASSERT_TRUE(inBerlin);
    struct Case {
        const char* wall;  // on the day of the change, and the day before for the series
        const char* dayBefore;
        int64_t utc;  // of the wall time on the change day
    } cases[] = {
        // In the gap: the offset before it (+01:00).
        {"20270328T023000", "20270327T023000", spring + hour + 30 * 60},
        // In the repeated hour: its first occurrence (+02:00).
        {"20271031T023000", "20271030T023000", autumn + 30 * 60},
        // Either side of them.
        {"20270328T013000", "20270327T013000", spring + 30 * 60},
        {"20271031T033000", "20271030T033000", autumn + 2 * hour + 30 * 60},
    };
    for (const char* frame : {";TZID=Europe/Berlin:", ";TZID=Office:", ":"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(frame) + c.wall);
            double from = c.utc - 3 * day, to = c.utc + 3 * day;
            std::string series =
                "DTSTART" + at(frame, c.dayBefore) + "RRULE:FREQ=DAILY;COUNT=3\r\n";
            EXPECT_EQ(read(vevent("single", "DTSTART" + at(frame, c.wall)), from, to),
                      (std::vector<Span>{{"single", c.utc, c.utc}}));
            std::vector<Span> all = read(vevent("s", series), from, to);
            ASSERT_EQ(all.size(), 3u);
            EXPECT_EQ(all[1], Span("s", c.utc, c.utc));
            EXPECT_EQ(read(vevent("s", series + "EXDATE" + at(frame, c.wall)), from, to),
                      (std::vector<Span>{all[0], all[2]}));
            std::vector<Span> moved =
                read(vevent("s", series) + vevent("s", "RECURRENCE-ID" + at(frame, c.wall) +
                                                           "DTSTART:20300101T000000Z\r\n"),
                     from, to);
            EXPECT_EQ(moved, (std::vector<Span>{all[0], all[2]}));
        }
    }
}

TEST(Occurrences, ExdatesOfAnotherValueTypeRemoveTheInstanceTheyName) {
    // A timed series in Berlin: a DATE removes the instance of its day, a floating time the one at
    // its wall-clock time, a UTC time the one at its instant.
    std::string series =
        "DTSTART;TZID=Europe/Berlin:20270104T090000\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
        "EXDATE;VALUE=DATE:20270105\r\nEXDATE:20270106T090000\r\nEXDATE:20270107T080000Z\r\n";
    int64_t first = 1799020800 + 8 * hour;  // 2027-01-04T08:00Z
    EXPECT_EQ(read(vevent("s", series), first - day, first + 6 * day),
              (std::vector<Span>{{"s", first, first}, {"s", first + 4 * day, first + 4 * day}}));
}

TEST(Occurrences, DurationsOfDaysAreNominal) {
    struct Case {
        const char* duration;
        int64_t spring, autumn, utc;  // lengths over each change in a zone or floating; in UTC
    } cases[] = {
        {"P1D", 23 * hour, 25 * hour, day},
        {"P1W", 7 * day - hour, 7 * day + hour, 7 * day},
        {"P1DT2H", 25 * hour, 27 * hour, 26 * hour},
        {"PT24H", day, day, day},
    };
    struct Start {
        std::string wall, twoDaysBefore;  // as written after DTSTART
        int64_t utc;
        int64_t Case::* length;
    };
    std::vector<Start> starts;
    for (const char* frame : {";TZID=Europe/Berlin:", ";TZID=Office:", ":"}) {
        // Noon the day before each change.
        starts.push_back({at(frame, "20270327T120000"), at(frame, "20270326T120000"),
                          spring - day + 11 * hour, &Case::spring});
        starts.push_back({at(frame, "20271030T120000"), at(frame, "20271029T120000"),
                          autumn - day + 10 * hour, &Case::autumn});
    }
    starts.push_back(
        {":20270327T110000Z\r\n", ":20270326T110000Z\r\n", spring - day + 11 * hour, &Case::utc});
    for (const Case& c : cases) {
        for (const Start& s : starts) {
            SCOPED_TRACE(std::string(c.duration) + " from " + s.wall);
            int64_t end = s.utc + c.*s.length;
            std::string duration = "DURATION:" + std::string(c.duration) + "\r\n";
            double from = s.utc - hour, to = s.utc + hour;
            EXPECT_EQ(read(vevent("single", "DTSTART" + s.wall + duration), from, to),
                      (std::vector<Span>{{"single", s.utc, end}}));
            // The third instance of a daily series from two days before.
            std::vector<Span> series = read(vevent("s", "DTSTART" + s.twoDaysBefore + duration +
                                                            "RRULE:FREQ=DAILY;COUNT=3\r\n"),
                                            from, to);
            EXPECT_NE(std::find(series.begin(), series.end(), Span("s", s.utc, end)), series.end());
            // An override that moves an instance there.
            EXPECT_EQ(read(vevent("o", "DTSTART:20200101T000000Z\r\nRRULE:FREQ=DAILY;COUNT=2\r\n") +
                               vevent("o", "RECURRENCE-ID:20200102T000000Z\r\nDTSTART" + s.wall +
                                               duration),
                           from, to),
                      (std::vector<Span>{{"o", s.utc, end}}));
        }
    }
}

TEST(Occurrences, EmptyPartsAreAbsentAndAnEmptyTitleIsEmpty) {
    Occurrences read = occurrencesIn(
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20270104T100000Z\r\nSUMMARY:\r\n"
        "LOCATION:\r\nDESCRIPTION:\r\nURL:\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        Window{0, 4e12});
    ASSERT_EQ(read.list.size(), 1u);
    const Event& event = read.events[read.list[0].event];
    EXPECT_EQ(event.title, "");
    EXPECT_FALSE(event.location);
    EXPECT_FALSE(event.notes);
    EXPECT_FALSE(event.url);
}

TEST(Occurrences, ARuleOfAnotherCalendarScaleIsNotExpanded) {
    // Its series lists DTSTART and its RDATEs; a Gregorian one is expanded as any rule.
    std::string start = "DTSTART:20270104T100000Z\r\nRDATE:20270110T100000Z\r\n";
    int64_t first = 1799056800;  // 2027-01-04T10:00Z
    EXPECT_EQ(read(vevent("h", start + "RRULE:RSCALE=HEBREW;FREQ=MONTHLY\r\n"), first - day,
                   first + 30 * day),
              (std::vector<Span>{{"h", first, first}, {"h", first + 6 * day, first + 6 * day}}));
    EXPECT_EQ(read(vevent("g", start + "RRULE:RSCALE=GREGORIAN;FREQ=DAILY;COUNT=2\r\n"),
                   first - day, first + 30 * day)
                  .size(),
              3u);
}

// Documents that name one TZID with definitions of their own, read one after another: each reads
// in its own definition's zone, more of them than a thread keeps, and each again after the others.
TEST(Occurrences, EachDocumentReadsInItsOwnDefinitionOfAName) {
    auto startIn = [](int hours) {
        std::string offset = (hours < 10 ? "+0" : "+") + std::to_string(hours) + "00";
        std::string text =
            "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Local\r\nBEGIN:STANDARD\r\n"
            "DTSTART:19700101T000000\r\nTZOFFSETFROM:" +
            offset + "\r\nTZOFFSETTO:" + offset + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n" +
            vevent("a", "DTSTART;TZID=Local:20270104T120000\r\n") + "END:VCALENDAR\r\n";
        Occurrences read = occurrencesIn(text, Window{0, 4e12});
        return read.list.empty() ? -1 : read.list[0].start;
    };
    constexpr int64_t noon = 1799064000;  // 2027-01-04T12:00Z
    for (int round = 0; round < 2; ++round)
        for (int hours = 1; hours <= 12; ++hours)
            EXPECT_EQ(startIn(hours), noon - hours * hour) << hours << " hours east";
}
