// The store's own iCalendar reader: content lines, caps and nesting, and the values it reads,
// with libical's parser as the judge of what a TEXT value and a DURATION mean.
#include "platform/linux/calendar/ical/document.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <string>
#include <thread>

using namespace ical;

namespace {

// Wraps a body written with \n in a calendar, putting `end` after each of its lines. Only \n
// splits the body, so a \r in it passes through: that is how a case can hold a fold made with CR
// alone. A \n at the end of the body adds no blank line.
std::string calendar(const std::string& body, const std::string& end = "\r\n") {
    std::string text = "BEGIN:VCALENDAR" + end + "VERSION:2.0" + end;
    size_t at = 0;
    while (at < body.size()) {
        size_t line = body.find('\n', at);
        if (line == std::string::npos) line = body.size();
        text += body.substr(at, line - at) + end;
        at = line + 1;
    }
    return text + "END:VCALENDAR" + end;
}

// The fixed DTSTART matters, as an item without a start is left out of what is read. With no extra
// lines the item has exactly four, a number the test of the document's cap counts on.
std::string event(const std::string& uid, const std::string& lines = "") {
    return "BEGIN:VEVENT\nUID:" + uid + "\nDTSTART:20270104T100000Z\n" + lines +
           (lines.empty() ? "" : "\n") + "END:VEVENT";
}

// Lists the UIDs of all calendars in document order, with ? for an item that has none. They are
// copied into strings, so the result can be used after a temporary document is gone.
std::vector<std::string> uids(const Document& document) {
    std::vector<std::string> found;
    for (const Calendar& c : document.calendars)
        for (const Vevent& e : c.events)
            found.emplace_back(e.uid.value_or("?"));
    return found;
}

// The one item of a document's one calendar; its texts hold while the document does.
Vevent only(const Document& document) {
    const std::vector<Calendar>& calendars = document.calendars;
    if (calendars.size() != 1 || calendars[0].events.size() != 1) {
        // gtest's ASSERT macros need a function that returns void, so this records a failure and
        // hands back an empty item. Callers therefore check an optional field before they
        // dereference it.
        ADD_FAILURE() << "not one item";
        return {};
    }
    return calendars[0].events[0];
}

}  // namespace

TEST(Document, LineEndsFoldsAndWhiteSpace) {
    // Unfolding removes the line end and one white-space character, so O, ne and Two join without
    // a gap. The NUL case gives its length, 12, because a string built from the bare literal would
    // stop at the NUL; the byte reads as U+FFFD.
    struct Case {
        const char* name;
        std::string text;
        const char* summary;
    } cases[] = {
        {"CRLF", calendar(event("a", "SUMMARY:One")), "One"},
        {"LF alone", calendar(event("a", "SUMMARY:One"), "\n"), "One"},
        {"CR alone", calendar(event("a", "SUMMARY:One"), "\r"), "One"},
        {"folded with a space and a tab", calendar(event("a", "SUMMARY:O\r\n ne\r\n\tTwo")),
         "OneTwo"},
        {"folded, CR alone", calendar(event("a", "SUMMARY:O\r ne"), "\r"), "One"},
        {"white space around the value", calendar(event("a", "SUMMARY:  One \t")), "One"},
        {"names in any case", calendar(event("a", "summary:One")), "One"},
        {"quoted parameters hold ; and :",
         calendar(event("a", "SUMMARY;X-A=\"x;y:z\";LANGUAGE=en:One")), "One"},
        {"the first with a value holds", calendar(event("a", "SUMMARY:\nSUMMARY:One\nSUMMARY:2")),
         "One"},
        {"empty", calendar(event("a", "SUMMARY:")), ""},
        {"a NUL byte", calendar(event("a", std::string("SUMMARY:O\0ne", 12))), "O\xEF\xBF\xBDne"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document read = parseDocument(c.text);
        Vevent item = only(read);
        // An empty SUMMARY is present with an empty text, not absent, so this must hold for the
        // "empty" case too.
        ASSERT_TRUE(item.summary);
        EXPECT_EQ(*item.summary, c.summary);
        EXPECT_EQ(item.uid.value_or(""), "a");
    }
}

TEST(Document, LinesOverTheCapsAreLeftOutAndTheRestIsRead) {
    std::string under(1000000, 'u'), over(2 << 20, 'o');
    std::string folded;
    // 16,000 pieces of 70 characters make 1,120,000, over the cap although each physical line is
    // short: folding doesn't get a line past it. The line of `under`, with 1,000,000 characters,
    // still fits.
    for (int i = 0; i < 16000; ++i)
        folded += (i ? "\r\n " : "") + std::string(70, 'f');
    std::string parameters, tooMany;
    // 64 parameters are accepted and the 65th puts the line over the cap. That one has a quoted
    // semicolon, which belongs to its value and starts no further parameter.
    for (int i = 0; i < 64; ++i)
        parameters += ";X-P=" + std::to_string(i);
    tooMany = parameters + ";X-P=\"a;b\"";
    // The text passed in is a temporary, gone after this statement, so the fields checked below
    // can't depend on it.
    Document parsed = parseDocument(calendar(
        event("a", "DESCRIPTION:" + over + "\nLOCATION:" + under + "\nSUMMARY:Kept") + "\n" +
        event("b", "DESCRIPTION:" + folded + "\nSUMMARY" + tooMany + ":No\nLOCATION" + parameters +
                       ":Yes")));
    ASSERT_EQ(uids(parsed), (std::vector<std::string>{"a", "b"}));
    const Vevent& a = parsed.calendars[0].events[0];
    const Vevent& b = parsed.calendars[0].events[1];
    EXPECT_FALSE(a.description);
    EXPECT_EQ(a.location.value_or(""), under);
    EXPECT_EQ(a.summary.value_or(""), "Kept");
    EXPECT_FALSE(b.description);
    // The whole line is dropped, not just the parameter too many, so its value No doesn't appear
    // either.
    EXPECT_FALSE(b.summary);
    EXPECT_EQ(b.location.value_or(""), "Yes");
}

TEST(Document, AnItemOfTooManyLinesIsLeftOutAndItsNeighboursAreRead) {
    std::string attendees;
    // 70,000 attendees take the item over its cap of lines, while the neighbour with 60,000 extra
    // lines stays under it. Only the item is lost: reading goes on at the next one.
    for (int i = 0; i < 70000; ++i)
        attendees += (i ? "\n" : "") + std::string("ATTENDEE:mailto:a") + std::to_string(i) + "@x";
    std::string smaller;
    for (int i = 0; i < 60000; ++i)
        smaller += (i ? "\n" : "") + std::string("X-UNREAD:") + std::to_string(i);
    Document parsed = parseDocument(calendar(event("before") + "\n" + event("cut", attendees) +
                                             "\n" + event("after", smaller)));
    EXPECT_EQ(uids(parsed), (std::vector<std::string>{"before", "after"}));
}

TEST(Document, ADocumentIsReadUpToItsCapOfLinesRead) {
    // Four lines read an item, one the calendar's BEGIN: the 65,536th item is cut short.
    std::string items;
    for (int i = 0; i < 70000; ++i)
        items += event(std::to_string(i), "X-UNREAD:skipped\nDTSTAMP:20270101T000000Z") + "\n";
    std::vector<std::string> read = uids(parseDocument(calendar(items)));
    // 65,535 items of four lines and the calendar's BEGIN make 262,141 lines read; one more item
    // would need 262,145, so the cap lies between. X-UNREAD and DTSTAMP lines don't count. The
    // calendar keeps its finished items here although its END is never reached, unlike a calendar
    // the text itself leaves unclosed.
    ASSERT_EQ(read.size(), 65535u);
    EXPECT_EQ(read.back(), "65534");
    // Each value of a list counts: three lists of 100,000 dates (within the line cap each).
    std::string exdate = "EXDATE:20270101";
    for (int i = 1; i < 100000; ++i)
        exdate += ",20270101";
    std::string exdates = exdate + "\n" + exdate + "\n" + exdate;
    EXPECT_EQ(uids(parseDocument(calendar(event("before") + "\n" + event("cut", exdates)))),
              (std::vector<std::string>{"before"}));
}

TEST(Document, NestingAsWrittenAndAsMiswritten) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> uids;
    } cases[] = {
        {"several calendars", calendar(event("a")) + calendar(event("b")), {"a", "b"}},
        {"an item outside a calendar", event("alone") + "\r\n", {"alone"}},
        {"an END closes the innermost component, whatever it names",
         calendar("BEGIN:VEVENT\nUID:a\nDTSTART:20270104\nEND:VCALENDAR"),
         {"a"}},
        {"an unclosed calendar is lost", "BEGIN:VCALENDAR\r\n" + event("a") + "\r\n", {}},
        {"an item inside an item does not count",
         calendar("BEGIN:VEVENT\nUID:outer\nDTSTART:20270104\nBEGIN:VEVENT\nUID:inner\nDTSTART:"
                  "20270104\nEND:VEVENT\nEND:VEVENT"),
         {"outer"}},
        {"an item in another component does not count",
         calendar("BEGIN:VTODO\n" + event("inner") + "\nEND:VTODO\n" + event("a")),
         {"a"}},
        {"stray ENDs", "END:VEVENT\r\nEND:VCALENDAR\r\n" + calendar(event("a")), {"a"}},
        {"deep nesting",
         calendar(event("a",
                        [] {
                            // A reader that called itself for each level would go 30,000 calls
                            // deep here. The item still has to be found once as many ENDs have
                            // closed the nested components.
                            std::string deep;
                            for (int i = 0; i < 30000; ++i)
                                deep += "BEGIN:X\n";
                            for (int i = 0; i < 30000; ++i)
                                deep += "END:X\n";
                            return deep + "SUMMARY:s";
                        }())),
         {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uids(parseDocument(c.text)), c.uids);
    }
    // A nested component's properties are its own.
    Document nested = parseDocument(calendar(
        event("a", "BEGIN:VALARM\nDESCRIPTION:Alarm\nTRIGGER:-PT5M\nEND:VALARM\nSUMMARY:s")));
    Vevent item = only(nested);
    // The alarm's DESCRIPTION must not become the item's, and the SUMMARY after END:VALARM must be
    // taken as the item's again.
    EXPECT_FALSE(item.description);
    EXPECT_EQ(item.summary.value_or(""), "s");
}

TEST(Document, TextValuesReadAsLibicalReadsThem) {
    const char* values[] = {
        "plain",
        "a\\nb\\Nc",
        "comma\\, semi\\; back\\\\slash",
        "quote\\\"",
        "tab\\tand\\T",
        "odd\\qescape\\x",
        "trailing\\",
        "\\r\\R\\b\\f",
        "a,b;c",
        "caf\xC3\xA9 \\\\n",
        "  spaced  ",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        std::string text = calendar(event("a", std::string("SUMMARY:") + value));
        // Both readers get the same text, so the expected value is whatever libical makes of each
        // escape, including the unknown and the unfinished ones.
        icalcomponent* top = icalparser_parse_string(text.c_str());
        icalcomponent* vevent = icalcomponent_get_first_component(top, ICAL_VEVENT_COMPONENT);
        icalproperty* summary = icalcomponent_get_first_property(vevent, ICAL_SUMMARY_PROPERTY);
        ASSERT_TRUE(summary);
        // The temporary document lives until the comparison is done, which is as long as the
        // summary read from it is needed.
        EXPECT_EQ(only(parseDocument(text)).summary.value_or("?"),
                  icalproperty_get_summary(summary));
        // The string icalproperty_get_summary returns belongs to the component tree, so the tree
        // is freed after the comparison.
        icalcomponent_free(top);
    }
}

TEST(Document, DurationsReadAsLibicalReadsThem) {
    const char* values[] = {"P1D",    "P1W",  "PT24H", "P1DT2H",      "-P2D",  "+PT5M",
                            "P1W2D",  "P1DT", "PT",    "P",           "P1D2H", "p1d",
                            "PT1.5H", "P2W",  "PT90M", "P15DT5H0M20S"};
    // Lengths past any date are refused rather than overflowing, however many parts add up.
    std::string huge = "P";
    for (int i = 0; i < 100; ++i)
        huge += "999999999999W";
    EXPECT_FALSE(parseDuration(huge));
    for (const char* value : values) {
        SCOPED_TRACE(value);
        icaldurationtype theirs = icaldurationtype_from_string(value);
        std::optional<Duration> ours = parseDuration(value);
        // The two must agree on which values are refused, not just on the lengths of those
        // accepted.
        ASSERT_EQ(ours.has_value(), !icaldurationtype_is_bad_duration(theirs));
        if (!ours) continue;
        EXPECT_EQ(ours->negative, theirs.is_neg == 1);
        // Weeks are folded into days, but days are kept apart from seconds: P15DT5H0M20S is 15
        // days and 18,020 seconds, and PT24H is 0 days and 86,400 seconds.
        EXPECT_EQ(ours->days, theirs.weeks * 7 + theirs.days);
        EXPECT_EQ(ours->seconds, theirs.hours * 3600 + theirs.minutes * 60 + theirs.seconds);
    }
}

TEST(Document, TimesAndTheirParameters) {
    Document parsed = parseDocument(
        calendar("BEGIN:VEVENT\nUID:a\nDTSTART;TZID=\"Europe/Berlin\":20270328T023000\n"
                 "DTEND:2027-03-28T04:00:00Z\nRECURRENCE-ID;RANGE=thisandfuture:20270328\n"
                 "EXDATE:20270101,20270102T100000Z\nEXDATE;TZID=X:20270103T100000\n"
                 "RDATE:20270105T100000Z/PT1H,20270106T100000Z/20270106T120000Z,bad\n"
                 "ATTENDEE;PARTSTAT=\"DECLINED\";CN=\"A;B:C\":MAILTO:Me@X\nATTENDEE:mailto:b\n"
                 "DURATION:P1DT2H\nEND:VEVENT"));
    Vevent item = only(parsed);
    ASSERT_TRUE(item.start && item.end && item.recurrenceId);
    // A time stores its TZID as a position in the calendar's list counted from 1, hence the - 1.
    EXPECT_EQ(parsed.calendars[0].tzids[item.start->tzid - 1], "Europe/Berlin");
    EXPECT_FALSE(item.start->utc || item.start->isDate);
    // 2027-03-28 starts at 1806192000 and 02:30 adds 9,000. The fields are counted as written,
    // with no zone applied, so a time that Berlin's clocks skip that day still has a value.
    EXPECT_EQ(item.start->wall, 1806201000);
    EXPECT_TRUE(item.end->utc);
    // The property has no VALUE=DATE: the eight digits alone make it a date. RANGE is matched in
    // any case.
    EXPECT_TRUE(item.recurrenceId->isDate);
    EXPECT_TRUE(item.thisAndFuture);
    // Repeated EXDATE lines add up, here two values and one, each with its own form and TZID.
    ASSERT_EQ(item.exdates.size(), 3u);
    EXPECT_TRUE(item.exdates[0].isDate);
    EXPECT_TRUE(item.exdates[1].utc);
    EXPECT_EQ(parsed.calendars[0].tzids[item.exdates[2].tzid - 1], "X");
    // The entry "bad" is dropped without losing the two periods before it. A period keeps either a
    // length or an end, as it was written.
    ASSERT_EQ(item.dates.size(), 2u);
    EXPECT_EQ(item.dates[0].length->seconds, 3600);
    EXPECT_TRUE(item.dates[1].end);
    ASSERT_EQ(item.attendees.size(), 2u);
    // The address keeps its scheme and case as written, while PARTSTAT loses its quotes. The ; and
    // : within the quoted CN don't end the parameter or start the value.
    EXPECT_EQ(item.attendees[0].address, "MAILTO:Me@X");
    EXPECT_EQ(item.attendees[0].partstat, "DECLINED");
    EXPECT_EQ(item.attendees[1].partstat, "");
    EXPECT_EQ(item.duration->days, 1);
    // Refused are a month 13, a date of seven digits, a lower-case z or t, a time without seconds
    // and the year 0.
    for (const char* bad : {"20271301", "2027010", "20270104T100000z", "20270104t100000",
                            "20270104T1000", "00000104"})
        EXPECT_FALSE(parseTime(bad)) << bad;
}

TEST(Document, ZonesAndTheirObservances) {
    Document parsed = parseDocument(
        calendar("BEGIN:VTIMEZONE\nTZID:Office\nBEGIN:STANDARD\nDTSTART:19701025T030000\n"
                 "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\n"
                 "TZNAME:CET\nEND:STANDARD\nBEGIN:DAYLIGHT\nDTSTART:19700329T020000\n"
                 "RDATE:19800406T020000,19810329T020000\nTZOFFSETFROM:+0100\nTZOFFSETTO:+013015\n"
                 "END:DAYLIGHT\nEND:VTIMEZONE\n" +
                 event("a")));
    ASSERT_EQ(parsed.calendars.size(), 1u);
    ASSERT_EQ(parsed.calendars[0].zones.size(), 1u);
    const ZoneText& zone = parsed.calendars[0].zones[0];
    EXPECT_EQ(zone.tzid, "Office");
    ASSERT_EQ(zone.observances.size(), 2u);
    EXPECT_EQ(zone.observances[0].offsetFrom, 7200);
    EXPECT_EQ(zone.observances[0].offsetTo, 3600);
    EXPECT_EQ(std::vector<std::string_view>(zone.observances[0].rules.begin(),
                                            zone.observances[0].rules.end()),
              (std::vector<std::string_view>{"FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"}));
    EXPECT_TRUE(zone.observances[1].daylight);
    // An offset may carry seconds: +013015 is 3,600 + 1,800 + 15 = 5,415.
    EXPECT_EQ(zone.observances[1].offsetTo, 5415);
    EXPECT_EQ(zone.observances[1].dates.size(), 2u);
}

TEST(Document, TzidsReadAsLibicalReadsThem) {
    // Unquoted TZIDs with colons, as older exports wrote them, and the forms around them.
    const char* lines[] = {
        "DTSTART;TZID=GMT+05:30:20240101T090000",
        "DTSTART;TZID=(UTC+01:00) Amsterdam, Berlin, Rome:20240101T090000",
        "DTSTART;TZID=GMT+05:30;VALUE=DATE-TIME:20240101T090000",
        "DTSTART;tzid=GMT+05:30:20240101T090000",
        "DTSTART;TZID=\"Kuala Lumpur, Singapore\":20241031T093000",
        "DTSTART;TZID=\"GMT+05:30\":20240101T090000",
        "DTSTART;TZID=Europe/Berlin:20240101T090000",
        "DTSTART;TZID=Europe/Berlin;X-A=1:20240101T090000",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        std::string text =
            calendar(std::string("BEGIN:VEVENT\nUID:a\n") + line + "\nSUMMARY:s\nEND:VEVENT");
        icalcomponent* top = icalparser_parse_string(text.c_str());
        icalcomponent* vevent = icalcomponent_get_first_component(top, ICAL_VEVENT_COMPONENT);
        icalproperty* start = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
        ASSERT_TRUE(start);
        icalparameter* tzid = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER);
        ASSERT_TRUE(tzid);
        Document parsed = parseDocument(text);
        Vevent item = only(parsed);
        ASSERT_TRUE(item.start);
        EXPECT_EQ(parsed.calendars[0].tzids[item.start->tzid - 1], icalparameter_get_tzid(tzid));
        icaltimetype theirs = icalproperty_get_dtstart(start);
        // icaltime_as_timet applies no zone, so it counts the written fields just as `wall` does
        // and the two can be compared.
        EXPECT_EQ(item.start->wall, icaltime_as_timet(theirs));
        EXPECT_EQ(item.summary.value_or("?"), "s");
        icalcomponent_free(top);
    }
    // After another parameter too, where libical 3.0 takes that one into the name.
    Document after =
        parseDocument(calendar(event("a", "DTEND;VALUE=DATE-TIME;TZID=GMT+05:30:20240101T100000")));
    Vevent item = only(after);
    ASSERT_TRUE(item.end);
    EXPECT_EQ(after.calendars[0].tzids[item.end->tzid - 1], "GMT+05:30");
    // A VTIMEZONE's TZID is TEXT, its escapes read.
    Document zones = parseDocument(
        calendar("BEGIN:VTIMEZONE\nTZID:Kuala Lumpur\\, Singapore\nEND:VTIMEZONE\n" + event("a")));
    ASSERT_EQ(zones.calendars.size(), 1u);
    ASSERT_EQ(zones.calendars[0].zones.size(), 1u);
    EXPECT_EQ(zones.calendars[0].zones[0].tzid, "Kuala Lumpur, Singapore");
}

namespace {

// What a document reads to, written out: its calendars' TZIDs, zones and items.
std::string summary(const Document& document) {
    // Flattens a document into one string so that two readings can be compared at once and a
    // mismatch shows what differs. A missing start or offset is written as -1.
    std::string out;
    for (const Calendar& c : document.calendars) {
        out += "calendar";
        for (std::string_view tzid : c.tzids)
            out += " tzid " + std::string(tzid);
        for (const ZoneText& zone : c.zones) {
            out += "\nzone " + std::string(zone.tzid);
            for (const ObservanceText& o : zone.observances) {
                out += "\n observance " + std::to_string(o.daylight) + " " +
                       std::to_string(o.start ? o.start->wall : -1) + " " +
                       std::to_string(o.offsetFrom.value_or(-1)) + " " +
                       std::to_string(o.offsetTo.value_or(-1));
                for (std::string_view rule : o.rules)
                    out += " rule " + std::string(rule);
                for (const TimeValue& date : o.dates)
                    out += " date " + std::to_string(date.wall);
            }
        }
        for (const Vevent& e : c.events) {
            out += "\nitem " + std::string(e.uid.value_or("?"));
            for (std::string_view rule : e.rules)
                out += " rule " + std::string(rule);
            // Some documents hold over 260,000 EXDATEs, so three are written and the rest counted.
            // The min keeps first() within the size of a shorter list.
            for (const TimeValue& exdate : e.exdates.first(std::min<size_t>(e.exdates.size(), 3)))
                out += " exdate " + std::to_string(exdate.wall) + "/" + std::to_string(exdate.tzid);
            if (e.exdates.size() > 3)
                out += " and " + std::to_string(e.exdates.size() - 3) + " more";
            for (const Attendee& a : e.attendees)
                out += " attendee " + std::string(a.address) + "/" + std::string(a.partstat);
        }
        out += "\n";
    }
    return out;
}

// The document read on a thread of its own, after that thread read `before`.
std::string readOnNewThread(const std::string& text, const std::string& before = "") {
    std::string read;
    // A new thread starts with nothing remembered from earlier readings. The summary is made
    // there, while the document exists, and join() ends the thread before `read` is returned, so
    // capturing by reference holds.
    std::thread([&] {
        if (!before.empty()) (void)parseDocument(before);
        read = summary(parseDocument(text));
    }).join();
    return read;
}

const std::string office =
    "BEGIN:VTIMEZONE\r\nTZID:Office\r\nX-LIC-LOCATION:Office\r\nBEGIN:STANDARD\r\n"
    "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\n"
    "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\n"
    "RDATE:19800406T020000,19810329T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

}  // namespace

// A thread reads a VTIMEZONE it has read before by comparing its bytes: each document reads as it
// does on a thread that never met that definition, wherever the bytes stand and whatever follows.
TEST(Document, AZoneReadAgainReadsAsItDidTheFirstTime) {
    std::string item =
        "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=Office:20270104T100000\r\nEND:VEVENT\r\n";
    std::string read = "BEGIN:VCALENDAR\r\n" + office + item + "END:VCALENDAR\r\n";
    // Each value of an EXDATE counts as a line read: the document's cap falls inside the zone.
    std::string nearCap;
    // The lists hold 262,134 values. With the calendar's BEGIN, the item's BEGIN, UID and DTSTART,
    // and its END, that makes 262,139 lines read before the zone starts, a few short of the cap.
    for (int values : {100000, 100000, 62134}) {
        nearCap += "EXDATE:20270101";
        for (int i = 1; i < values; ++i)
            nearCap += ",20270101";
        nearCap += "\r\n";
    }
    // Several cases keep the zone's bytes and change what they mean. A following " X" unfolds into
    // END:VTIMEZONEX, so the end of a match must be checked for a continued line. Position 28 is
    // just after TZID:Office, where an empty fold changes the bytes but not the name.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"the same document", read},
        {"at another place, twice",
         "BEGIN:VCALENDAR\r\nPRODID:x\r\n" + office + office + item + "END:VCALENDAR\r\n"},
        {"with the escapes and folds the first reading had",
         "BEGIN:VCALENDAR\r\n" + office.substr(0, 28) + "\r\n " + office.substr(28) + item +
             "END:VCALENDAR\r\n"},
        {"its last line continued",
         "BEGIN:VCALENDAR\r\n" + office + " X\r\n" + item + "END:VCALENDAR\r\n"},
        {"its last line continued past the line cap", "BEGIN:VCALENDAR\r\n" + office + " " +
                                                          std::string(1 << 20, 'x') + "\r\n" +
                                                          item + "END:VCALENDAR\r\n"},
        {"outside a calendar", office + item},
        {"inside an item", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:b\r\nDTSTART:20270104\r\n" +
                               office + "END:VEVENT\r\nEND:VCALENDAR\r\n"},
        {"cut short by the document's cap",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:b\r\nDTSTART:20270104\r\n" + nearCap +
             "END:VEVENT\r\n" + office + item + "END:VCALENDAR\r\n"},
        {"without a line end at the end of the text",
         "BEGIN:VCALENDAR\r\n" + item + office.substr(0, office.size() - 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The left side has met the zone in `read` before, the right side hasn't; any difference
        // comes from what the thread remembered.
        EXPECT_EQ(readOnNewThread(c.text, read), readOnNewThread(c.text));
    }
    // The loop would also pass if both sides went wrong alike, so one reading is pinned in full.
    // The first observance starts on 1970-10-25 at 03:00: 297 * 86,400 + 10,800 = 25671600.
    EXPECT_EQ(readOnNewThread(read, read),
              "calendar tzid Office\nzone Office\n observance 0 25671600 7200 3600 rule "
              "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n observance 1 7524000 3600 7200 date 323834400 "
              "date 354679200\nitem a\n");
}

// What an item that is left out names is left out with it: the items and calendars after it read
// their own TZIDs, rules and attendees.
TEST(Document, WhatALeftOutItemReadIsLeftOutWithIt) {
    std::string attendees;
    for (int i = 0; i < 70000; ++i)
        attendees += "ATTENDEE:mailto:many" + std::to_string(i) + "@x\r\n";
    std::string text =
        "BEGIN:VEVENT\r\nUID:no-start\r\nEXDATE;TZID=A:20270104T100000\r\nRRULE:FREQ=DAILY\r\n"
        "ATTENDEE:mailto:a@x\r\nEND:VEVENT\r\n"
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:long\r\nDTSTART;TZID=B:20270104T100000\r\n" +
        attendees +
        "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:kept\r\nDTSTART;TZID=C:20270104T100000\r\n"
        "EXDATE;TZID=C:20270105T100000\r\nRRULE:FREQ=WEEKLY\r\nATTENDEE;PARTSTAT=ACCEPTED:mailto:c@"
        "x\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // The attendees, rules and EXDATEs of the items left out are gone, and so is TZID A. B stays
    // in its calendar's list though its item is dropped, so C is the second name and the EXDATE
    // ends in /2.
    EXPECT_EQ(summary(parseDocument(text)),
              "calendar tzid B tzid C\nitem kept rule FREQ=WEEKLY exdate 1799143200/2 attendee "
              "mailto:c@x/ACCEPTED\n");
}
