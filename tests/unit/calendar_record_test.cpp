/*
 * Checks the conversion of seconds to whole milliseconds and the JSON record written for one
 * event: its id, times, title, joined text and declined flag. Records are built by
 * appendEventRecord from an event and its shared text, which depends on the maker set beforehand.
 * Most tests go through recordBytes, which sets that maker, and parse the result; byte comparisons
 * are kept for where the exact form matters.
 */
#include "calendar/record.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/eventkit_fake.h"

namespace {

std::string recordBytes(EKEvent event) {
    // The maker outlasts the call and one test below sets it to null, so it is set anew for each
    // record.
    setSharedTextMaker(sharedRecordText);
    std::string bytes;
    appendEventRecord(bytes, event, sharedText(event));
    return bytes;
}

nlohmann::json eventRecord(EKEvent event) {
    return nlohmann::json::parse(recordBytes(event));
}

TEST(EpochMillis, HalfwayCasesGoAwayFromZero) {
    // 0.0625 seconds is exactly 62.5 milliseconds and gives 63, its negative -63, while 1000.4
    // goes down to 1000.
    const std::pair<double, double> cases[] = {
        {0.0625, 63},    {-0.0625, -63},   {0.0025, 3},
        {-0.0025, -3},   {0.75, 750},      {0.0, 0},
        {1.0004, 1000},  {-1.0004, -1000}, {1700000000.5, 1700000000500},
        {-0.0004, -0.0},
    };
    for (auto [seconds, millis] : cases)
        EXPECT_EQ(epochMillis(seconds), millis) << seconds;
}

TEST(EpochMillis, AgreesWithStdRound) {
    // Edges for a rounding done by hand: 4503599627370.4965 seconds comes to about 2 to the 52nd
    // milliseconds, where doubles stop having fractions, and 1e300 fits no integer type.
    std::vector<double> seconds = {0.0004999999999999999,
                                   4503599627370.4965,
                                   -4503599627370.4965,
                                   1e300,
                                   -1e300,
                                   4.5e15,
                                   -0.0,
                                   -0.0004,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::denorm_min()};
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        // Random bits taken as a double reach all magnitudes, NaN and infinities included.
        std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        seconds.push_back(value);
        // A count n of 1/2048 seconds is n * 125 / 256 milliseconds, a half exactly when n leaves
        // 128 on division by 256; n = 128 is the 62.5 case above.
        seconds.push_back(double(std::int64_t(bits) >> 20) / 2048.0);  // many halfway cases
    }
    for (double s : seconds) {
        double expected = std::round(s * 1000.0);
        double got = epochMillis(s);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << s;
        else
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << s << " gave " << got;
    }
}

TEST(EventRecord, IdentifierAndTimes) {
    // Without an identifier the id starts at the @, and absent texts come out as empty strings,
    // not null.
    EKEventObject anonymous;
    anonymous.start = 0.75;
    anonymous.end = 1.5;
    EXPECT_EQ(recordBytes(&anonymous),
              R"({"declined":false,"end":1500,"id":"@750","start":750,"text":"","title":""})");

    EKEventObject early;
    early.identifier = "E1";
    early.title = "Stand-up";
    early.start = -0.0625;
    early.end = 0.0625;
    // The id uses the rounded start: -62.5 becomes -63. The dumps below show the times written as
    // integers, without a decimal point.
    EXPECT_EQ(eventRecord(&early)["id"], "E1@-63");
    EXPECT_EQ(eventRecord(&early)["start"].dump(), "-63");
    EXPECT_EQ(eventRecord(&early)["end"].dump(), "63");
    EXPECT_EQ(eventRecord(&early)["title"], "Stand-up");

    EKEventObject same = early;
    // -62.51 also rounds to -63, so the id stays; a start of 1 second changes it, which keeps
    // occurrences with one identifier apart.
    same.start = -0.06251;  // the same millisecond
    EXPECT_EQ(eventRecord(&same)["id"], eventRecord(&early)["id"]);
    same.start = 1;
    EXPECT_NE(eventRecord(&same)["id"], eventRecord(&early)["id"]);
}

TEST(EventRecord, FromASharedTextAsWithout) {
    EKEventObject plain, odd, allDay;
    plain.identifier = "E1";
    plain.title = "Stand-up";
    plain.location = "Room 4";
    plain.start = 1798761600;
    plain.end = 1798763400.0625;
    // Escapes, a quote, text that is not UTF-8 and a NUL byte in every text of the record.
    odd.identifier = std::string("id\"\\\0\xff", 6);
    odd.title = std::string("t\0\n\x01", 4);
    odd.notes = std::string("caf\xc3", 4);
    odd.url = "";
    odd.start = -0.0625;
    odd.end = 1e300;
    allDay.allDay = true;
    for (const EKEventObject* event : {&plain, &odd, &allDay}) {
        std::string shared, direct;
        setSharedTextMaker(sharedRecordText);
        bool listed = appendEventRecord(shared, event, sharedText(event));
        // With no maker the record is written straight from the event; both ways must give the
        // same bytes and the same result, false for the all-day event.
        setSharedTextMaker(nullptr);
        EXPECT_EQ(appendEventRecord(direct, event, sharedText(event)), listed);
        EXPECT_EQ(shared, direct);
        EXPECT_EQ(listed, event != &allDay);
    }
}

TEST(EventRecord, TextJoinsThePresentParts) {
    using Text = std::optional<std::string>;
    struct Case {
        Text url, location, notes;
        std::string text;
    };
    // A part that is present but empty still takes its place in the join, so three empty ones give
    // two newlines, while an absent part adds no separator.
    const Case cases[] = {
        {{}, "Room 4", {}, "Room 4"},
        {"https://meet.example/a", "Room 4", "Agenda", "https://meet.example/a\nRoom 4\nAgenda"},
        {{}, "", "x", "\nx"},
        {"", "", "", "\n\n"},
        {{}, {}, {}, ""},
        {"https://meet.example/a", {}, "Agenda", "https://meet.example/a\nAgenda"},
    };
    for (const auto& c : cases) {
        EKEventObject event;
        event.url = c.url;
        event.location = c.location;
        event.notes = c.notes;
        EXPECT_EQ(eventRecord(&event)["text"], c.text);
    }
}

TEST(EventRecord, DeclinedOnlyByTheCurrentUser) {
    const EKParticipantObject meAccepted{true, EKParticipantStatusAccepted};
    const EKParticipantObject meDeclined{true, EKParticipantStatusDeclined};
    const EKParticipantObject otherDeclined{false, EKParticipantStatusDeclined};
    const EKParticipantObject otherAccepted{false, EKParticipantStatusAccepted};
    using List = std::optional<std::vector<EKParticipant>>;
    // In the last list the current user appears twice, first as accepted: the search has to go on
    // past that entry to find the declined one.
    const std::pair<List, bool> cases[] = {
        {{}, false},
        {List{std::vector<EKParticipant>{}}, false},
        {List{{&otherDeclined, &meAccepted}}, false},
        {List{{&otherAccepted, &meDeclined}}, true},
        {List{{&meDeclined, &otherAccepted}}, true},
        {List{{&meAccepted, &meDeclined}}, true},
    };
    for (const auto& [list, declined] : cases) {
        fake::calendar = {};
        EKEventObject event;
        event.attendees = list;
        EXPECT_EQ(eventRecord(&event)["declined"], declined);
        // Other attendees are passed over by the current-user flag alone, without asking for their
        // status.
        EXPECT_EQ(fake::calendar.participantStatusQueries, 0);
    }
}

}  // namespace
