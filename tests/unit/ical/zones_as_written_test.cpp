// Zones and starts as calendars write them: TZIDs with commas, colons and publishers' prefixes,
// fixed offsets under names whose VTIMEZONE keeps daylight time, and overrides without DTSTART.
// Each fixture keeps an ordinary event beside the odd one, which must be read as before.
#include "platform/linux/calendar/ical/occurrences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

using namespace ical;

namespace {

// Floating times are read in Berlin, which localZone() reads from TZ on first use.
const bool inBerlin = setenv("TZ", "Europe/Berlin", 1) == 0;

constexpr int64_t hour = 3600, day = 86400;
constexpr int64_t jan4 = 1799020800;  // 2027-01-04T00:00Z
constexpr int64_t jul1 = 1814400000;  // 2027-07-01T00:00Z

// A VTIMEZONE of one fixed offset.
std::string fixedZone(const std::string& tzid, const std::string& offset) {
    return "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n" +
           "TZOFFSETFROM:" + offset + "\r\nTZOFFSETTO:" + offset + "\r\nEND:STANDARD\r\n" +
           "END:VTIMEZONE\r\n";
}

// The United States' Eastern rules since 2007.
std::string easternZone(const std::string& tzid) {
    return "BEGIN:VTIMEZONE\r\nTZID:" + tzid +
           "\r\nBEGIN:STANDARD\r\nDTSTART:20071104T020000\r\n"
           "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
           "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:20070311T020000\r\n"
           "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
           "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
}

std::string vevent(const std::string& uid, const std::string& lines) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\n" + lines + "END:VEVENT\r\n";
}

// The good event every fixture carries: 2027-01-04 10:00 in the database's Berlin.
const std::string good = vevent("good", "DTSTART;TZID=Europe/Berlin:20270104T100000\r\n");
constexpr int64_t goodStart = jan4 + 9 * hour;

using Span = std::tuple<std::string, int64_t, int64_t, bool>;  // title, start, end, all-day

std::vector<Span> read(const std::string& body, int64_t from, int64_t to) {
    std::string text = "BEGIN:VCALENDAR\r\n" + body + good + "END:VCALENDAR\r\n";
    std::vector<Span> spans;
    Occurrences read = occurrencesIn(text, Window{from * 1e3, to * 1e3});
    for (const Occurrence& o : read.list) {
        const Event& event = read.events[o.event];
        if (event.identifier != "good")
            spans.emplace_back(event.title.value_or(""), o.start, o.end, event.allDay);
        else
            EXPECT_EQ(o.start, goodStart);
    }
    return spans;
}

// The starts of a fixture's odd events in 2027's first days.
std::vector<int64_t> starts(const std::string& body) {
    std::vector<int64_t> found;
    for (const Span& span : read(body, jan4 - day, jan4 + day))
        found.push_back(std::get<1>(span));
    return found;
}

}  // namespace

TEST(ZonesAsWritten, TzidsWithCommasColonsAndPublishersPrefixes) {
    ASSERT_TRUE(inBerlin);
    struct Case {
        std::string zones, start;  // VTIMEZONEs, and the DTSTART line of 2027-01-04 09:00
        int64_t utc;
    } cases[] = {
        // Outlook's name: the VTIMEZONE's TZID is TEXT, the parameter quoted.
        {fixedZone("Kuala Lumpur\\, Singapore", "+0800"),
         "DTSTART;TZID=\"Kuala Lumpur, Singapore\":20270104T090000", jan4 + hour},
        // Unquoted colons, read up to the last one.
        {fixedZone("GMT+05:30", "+0530"), "DTSTART;TZID=GMT+05:30:20270104T090000",
         jan4 + 3 * hour + 30 * 60},
        {fixedZone("(UTC+01:00) Amsterdam\\, Berlin", "+0100"),
         "DTSTART;TZID=(UTC+01:00) Amsterdam, Berlin:20270104T090000", jan4 + 8 * hour},
        {fixedZone("GMT+05:30", "+0530"), "DTSTART;TZID=GMT+05:30;X-A=1:20270104T090000",
         jan4 + 3 * hour + 30 * 60},
        // Publishers' prefixes without their VTIMEZONE: the database's zone.
        {"", "DTSTART;TZID=/mozilla.org/20050126_1/America/New_York:20270104T090000",
         jan4 + 14 * hour},
        {"", "DTSTART;TZID=/mozilla.org/20070129_1/Asia/Tokyo:20270104T090000", jan4},
        {"", "DTSTART;TZID=/freeassociation.sourceforge.net/Tzfile/Europe/Berlin:20270104T090000",
         jan4 + 8 * hour},
        {"", "DTSTART;TZID=/freeassociation.sourceforge.net/America/New_York:20270104T090000",
         jan4 + 14 * hour},
        {"", "DTSTART;TZID=/softwarestudio.org/Olson_20011030_5/America/New_York:20270104T090000",
         jan4 + 14 * hour},
        {"", "DTSTART;TZID=/citadel.org/20190914_1/Asia/Tokyo:20270104T090000", jan4},
        // With a VTIMEZONE of that name, the VTIMEZONE.
        {fixedZone("/mozilla.org/20050126_1/America/New_York", "+0300"),
         "DTSTART;TZID=/mozilla.org/20050126_1/America/New_York:20270104T090000", jan4 + 6 * hour},
        // Other prefixes are no publisher's: floating.
        {"", "DTSTART;TZID=/example.org/1/America/New_York:20270104T090000", jan4 + 8 * hour},
        {"", "DTSTART;TZID=/mozilla.org/America:20270104T090000", jan4 + 8 * hour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(starts(c.zones + vevent("odd", c.start + "\r\n")), std::vector<int64_t>{c.utc});
    }
}

TEST(ZonesAsWritten, AFixedOffsetLosesToTheFilesDaylightRules) {
    ASSERT_TRUE(inBerlin);
    struct Case {
        std::string zones, tzid;
        int64_t winter, summer;  // 09:00 on 2027-01-04 and on 2027-07-01
    } cases[] = {
        // The database knows these as one offset; the file's Eastern rules win.
        {easternZone("EST"), "EST", jan4 + 14 * hour, jul1 + 13 * hour},
        {easternZone("Etc/GMT+5"), "Etc/GMT+5", jan4 + 14 * hour, jul1 + 13 * hour},
        // Without daylight observances the database wins, as it does for a zone of changes.
        {fixedZone("EST", "-0600"), "EST", jan4 + 14 * hour, jul1 + 14 * hour},
        {fixedZone("Europe/Berlin", "+0300"), "Europe/Berlin", jan4 + 8 * hour, jul1 + 7 * hour},
        {easternZone("Europe/Berlin"), "Europe/Berlin", jan4 + 8 * hour, jul1 + 7 * hour},
        // No VTIMEZONE: the database's fixed offset.
        {"", "EST", jan4 + 14 * hour, jul1 + 14 * hour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zones.substr(0, 30) + " " + c.tzid);
        std::string series =
            vevent("odd", "DTSTART;TZID=" + c.tzid + ":20270104T090000\r\nRRULE:FREQ=DAILY\r\n");
        EXPECT_EQ(read(c.zones + series, jan4, jan4 + day),
                  (std::vector<Span>{{"", c.winter, c.winter, false}}));
        EXPECT_EQ(read(c.zones + series, jul1, jul1 + day),
                  (std::vector<Span>{{"", c.summer, c.summer, false}}));
    }
}

TEST(ZonesAsWritten, AnOverrideWithoutDtstartStartsAtItsRecurrenceId) {
    ASSERT_TRUE(inBerlin);
    int64_t nine = jan4 + 9 * hour;
    struct Case {
        const char* series;    // the series' start and length, daily from 2027-01-04
        const char* override;  // the override's own lines, of 2027-01-05
        Span moved;
    } cases[] = {
        // The series' length, exact or nominal.
        {"DTSTART:20270104T090000Z\r\nDTEND:20270104T103000Z\r\n",
         "RECURRENCE-ID:20270105T090000Z\r\n",
         {"moved", nine + day, nine + day + 90 * 60, false}},
        {"DTSTART:20270104T090000Z\r\nDURATION:PT45M\r\n",
         "RECURRENCE-ID:20270105T090000Z\r\n",
         {"moved", nine + day, nine + day + 45 * 60, false}},
        // Its own end, when it has one.
        {"DTSTART:20270104T090000Z\r\nDTEND:20270104T103000Z\r\n",
         "RECURRENCE-ID:20270105T090000Z\r\nDTEND:20270105T091500Z\r\n",
         {"moved", nine + day, nine + day + 15 * 60, false}},
        // A date: all-day, as the series' other instances (midnight in Berlin).
        {"DTSTART;VALUE=DATE:20270104\r\n",
         "RECURRENCE-ID;VALUE=DATE:20270105\r\n",
         {"moved", jan4 + day - hour, jan4 + 2 * day - hour, true}},
        {"DTSTART;VALUE=DATE:20270104\r\nDTEND;VALUE=DATE:20270106\r\n",
         "RECURRENCE-ID;VALUE=DATE:20270105\r\n",
         {"moved", jan4 + day - hour, jan4 + 3 * day - hour, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.series) + c.override);
        std::string body =
            vevent("odd", std::string(c.series) + "RRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:s\r\n") +
            vevent("odd", std::string(c.override) + "SUMMARY:moved\r\n");
        std::vector<Span> spans = read(body, jan4 + day, jan4 + day + 20 * hour);
        std::erase_if(spans, [](const Span& span) { return std::get<0>(span) == "s"; });
        EXPECT_EQ(spans, std::vector<Span>{c.moved});
    }
}
