// VTIMEZONE definitions compiled into zones, checked against the C library's reading of the zones
// and rules they describe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/zones/zone.h"
#include "unit/ical/zone_test_support.h"

using namespace ical;

namespace {

// "19810329T020000" in wall seconds.
int64_t wallOf(const std::string& text) {
    // Columns are fixed: year, month, day, then column 8, the T, is skipped before hour, minute
    // and second. A date without a time throws, as substr finds nothing at column 9. The parameter
    // `at` hides the function `at` inside the lambda only.
    auto field = [&](size_t at, size_t length) { return std::stoi(text.substr(at, length)); };
    return at(field(0, 4), field(4, 2), field(6, 2), field(9, 2), field(11, 2), field(13, 2));
}

// "+0130" in seconds.
int32_t offsetOf(const std::string& text) {
    // The sign is left out of the digits and applied below, since "-00" would parse as plain 0 and
    // "-0030" would lose its minus. "+0130" gives 3600 + 1800 = 5400.
    int32_t seconds = std::stoi(text.substr(1, 2)) * 3600 + std::stoi(text.substr(3, 2)) * 60;
    return text[0] == '-' ? -seconds : seconds;
}

// `from` is the offset in force before each onset and `to` the one after it. `start` and `dates`
// are wall times without a zone.
Observance observance(const std::string& start, const std::string& from, const std::string& to,
                      std::vector<std::string> rules = {}, std::vector<std::string> dates = {}) {
    // Filled by position, so this depends on the field order of Observance. The empty braces at
    // the end are its dates, which the loop below converts one by one.
    Observance result{wallOf(start), offsetOf(from), offsetOf(to), std::move(rules), {}};
    for (const std::string& date : dates)
        result.dates.push_back(wallOf(date));
    return result;
}

// The two onsets start 15 years apart, so from March 1981 to October 1996 the zone stays at +0200.
// Comparisons with the real Berlin therefore begin in 1997.
std::vector<Observance> berlin(const char* daylightRule, const char* standardRule) {
    // Each start is read on the clock before its change: 02:00 at +0100 and 03:00 at +0200 are
    // both 01:00 UTC.
    return {observance("19810329T020000", "+0100", "+0200", {daylightRule}),
            observance("19961027T030000", "+0200", "+0100", {standardRule})};
}

}  // namespace

TEST(Vtimezone, DefinitionsAgreeWithTheZonesTheyDescribe) {
    struct Case {
        const char* name;
        // An UNTIL here is in UTC while the start is wall time: 02:00 at -0500 is 07:00Z, so the
        // onset of 2 April 2006 is still included.
        std::vector<Observance> observances;
        // A leading colon names an installed zone; the others are POSIX rules, whose offsets count
        // west as positive, so -3:30 is +0330. J80 and J264 skip 29 February and thus are 21 March
        // and 21 September in leap years too.
        const char* tz;  // the C library's reading of the same zone
        // The span in which both sides describe the same zone. The fixed dates stop with 2012
        // because the POSIX rule goes on each year, while COUNT=4 covers 2008 to 2011 and the
        // RDATE adds 2012.
        int64_t first, last;
    } cases[] = {
        {"Berlin since 1996",
         berlin("FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"),
         ":Europe/Berlin", at(1997, 1, 1), at(2300, 1, 1)},
        {"Berlin as Outlook writes it, since 1601",
         {observance("16010101T030000", "+0200", "+0100", {"FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10"}),
          observance("16010101T020000", "+0100", "+0200", {"FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3"})},
         ":Europe/Berlin",
         at(1997, 1, 1),
         at(2300, 1, 1)},
        {"Berlin's last Sundays as seven days before each month's end",
         berlin("FREQ=YEARLY;BYMONTH=3;BYDAY=SU;BYMONTHDAY=-7,-6,-5,-4,-3,-2,-1",
                "FREQ=YEARLY;BYMONTH=10;BYDAY=SU;BYMONTHDAY=-7,-6,-5,-4,-3,-2,-1"),
         ":Europe/Berlin", at(1997, 1, 1), at(2300, 1, 1)},
        {"Berlin through BYSETPOS, a form followed 400 years",
         berlin("FREQ=YEARLY;BYMONTH=3;BYDAY=SU;BYSETPOS=-1",
                "FREQ=YEARLY;BYMONTH=10;BYDAY=SU;BYSETPOS=-1"),
         ":Europe/Berlin", at(1997, 1, 1), at(2300, 1, 1)},
        {"New York with its history since 1987",
         {observance("19870405T020000", "-0500", "-0400",
                     {"FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20060402T070000Z"}),
          observance("19871025T020000", "-0400", "-0500",
                     {"FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;UNTIL=20061029T060000Z"}),
          observance("20070311T020000", "-0500", "-0400", {"FREQ=YEARLY;BYMONTH=3;BYDAY=2SU"}),
          observance("20071104T020000", "-0400", "-0500", {"FREQ=YEARLY;BYMONTH=11;BYDAY=1SU"})},
         ":America/New_York",
         at(1988, 1, 1),
         at(2300, 1, 1)},
        {"New York's rules before 2007, without end",
         {observance("19870405T020000", "-0500", "-0400", {"FREQ=YEARLY;BYMONTH=4;BYDAY=1SU"}),
          observance("19671029T020000", "-0400", "-0500", {"FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"})},
         "EST5EDT,M4.1.0,M10.5.0",
         at(1988, 1, 1),
         at(2300, 1, 1)},
        {"New York's second Sunday as BYMONTHDAY 8 to 14",
         {observance("20070311T020000", "-0500", "-0400",
                     {"FREQ=YEARLY;BYMONTH=3;BYDAY=SU;BYMONTHDAY=8,9,10,11,12,13,14"}),
          observance("20071104T020000", "-0400", "-0500",
                     {"FREQ=YEARLY;BYMONTH=11;BYDAY=SU;BYMONTHDAY=1,2,3,4,5,6,7"})},
         ":America/New_York",
         at(2008, 1, 1),
         at(2300, 1, 1)},
        {"Fixed dates until 2012, as rules with COUNT and an RDATE",
         {observance("20080321T000000", "+0330", "+0430",
                     {"FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=21;COUNT=4"}, {"20120321T000000"}),
          observance("20080921T000000", "+0430", "+0330",
                     {"FREQ=YEARLY;BYMONTH=9;BYMONTHDAY=21;COUNT=4"}, {"20120921T000000"}),
          observance("20130101T000000", "+0330", "+0330")},
         "<+0330>-3:30<+0430>,J80/0,J264/0",
         at(2008, 6, 1),
         at(2012, 12, 31)},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const Zone> zone = compileVtimezone(c.observances);
        // Fatal, because the zone is dereferenced below.
        ASSERT_NE(zone, nullptr) << c.name;
        CLibraryZone expected(c.tz);
        EXPECT_EQ(disagreement(*zone, expected, c.first, c.last), "") << c.name;
    }
}

TEST(Vtimezone, FarYearsAndTheEdgesOfWhatItLists) {
    std::shared_ptr<const Zone> zone = compileVtimezone(
        berlin("FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"));
    ASSERT_NE(zone, nullptr);
    struct Case {
        // In the gap, 02:30 is read at +0100 and gives 01:30 UTC. In the repeated hour, 02:30 is
        // read at +0200, the earlier of its two instants, and gives 00:30 UTC.
        int64_t wall, utc;
    } cases[] = {
        {at(2027, 3, 28, 2, 30), at(2027, 3, 28, 1, 30)},    // in the gap: the offset before it
        {at(2027, 10, 31, 2, 30), at(2027, 10, 31, 0, 30)},  // repeated: the first
        {at(9999, 3, 28, 2, 30), at(9999, 3, 28, 1, 30)},    // the last Sunday of March 9999
        {at(123456, 7, 1, 12), at(123456, 7, 1, 10)},
        {at(1900, 7, 1, 12), at(1900, 7, 1, 11)},          // before its first onset: its offset
        {at(1981, 3, 29, 2, 30), at(1981, 3, 29, 1, 30)},  // its first onset
        {at(1996, 7, 1, 12), at(1996, 7, 1, 10)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utcFromWall(*zone, c.wall), c.utc) << c.wall;
    // Summer and winter are both asked: a zone stuck at its last listed onset would give one
    // offset for both and fail one of them.
    EXPECT_EQ(offsetAtUtc(*zone, at(99999, 8, 1)), 7200);
    EXPECT_EQ(offsetAtUtc(*zone, at(99999, 12, 1)), 3600);
}

TEST(Vtimezone, SameDefinitionsShareOneZone) {
    auto rules = [](const char* month) {
        // The temporary string behind c_str() lives until berlin returns, and by then the
        // observances hold their own copies.
        return berlin("FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
                      (std::string("FREQ=YEARLY;BYDAY=-1SU;BYMONTH=") + month).c_str());
    };
    std::shared_ptr<const Zone> first = compileVtimezone(rules("10"));
    // The definitions are built anew, so equal content must lead to the same object; the
    // comparison is of pointers. `first` stays alive, so its address can't be reused by the zone
    // for month 9.
    EXPECT_EQ(compileVtimezone(rules("10")), first);
    EXPECT_NE(compileVtimezone(rules("9")), first);
}

TEST(Vtimezone, CostlyOrOddDefinitionsAreNoZones) {
    // One endless yearly rule per observance, so n is also the number of rules. Days stop at 28 to
    // exist in every month: i = 13 gives BYMONTH=2;BYMONTHDAY=14 and +0200.
    auto yearly = [](int n) {
        std::vector<Observance> observances;
        for (int i = 0; i < n; ++i)
            observances.push_back(observance("19700101T000000", "+0100", i % 2 ? "+0200" : "+0100",
                                             {"FREQ=YEARLY;BYMONTH=" + std::to_string(i % 12 + 1) +
                                              ";BYMONTHDAY=" + std::to_string(i % 28 + 1)}));
        return observances;
    };
    // One more than the 1000 that compile at the end of this test. They have no rules and don't
    // change the offset, so only their number can matter.
    std::vector<Observance> many(1001, observance("19700101T000000", "+0100", "+0100"));
    std::vector<Observance> weekly = {
        observance("19700101T000000", "+0100", "+0200", {"FREQ=WEEKLY"})};
    // This rule does end, but 30000 months are 2500 years.
    std::vector<Observance> counted = {
        observance("19700101T000000", "+0100", "+0200", {"FREQ=MONTHLY;COUNT=30000"})};
    // Three endless monthly rules whose starts, two Thursdays and a Tuesday, are not among the
    // Sundays the rules name.
    std::vector<Observance> odd = {
        observance("19700101T000000", "+0100", "+0200", {"FREQ=MONTHLY;BYDAY=1SU"}),
        observance("19700115T000000", "+0200", "+0100", {"FREQ=MONTHLY;BYDAY=3SU"}),
        observance("19700120T000000", "+0200", "+0100", {"FREQ=MONTHLY;BYDAY=4SU"}),
    };
    // 99 hours is more than four days, far beyond a real UTC offset.
    std::vector<Observance> tooFar = {observance("19700101T000000", "+9900", "+0100")};
    // The empty vector is spelled out because a bare {} would leave the list's element type
    // undeduced.
    for (const auto& observances : {std::vector<Observance>{}, many, weekly, counted, odd, tooFar,
                                    yearly(int(yearlyRuleCap) + 1)})
        EXPECT_EQ(compileVtimezone(observances), nullptr) << observances.size();
    // Exactly at the cap the same kind of definition compiles, which pins the refusal above to the
    // one extra rule.
    EXPECT_NE(compileVtimezone(yearly(int(yearlyRuleCap))), nullptr);
    EXPECT_NE(compileVtimezone(std::vector<Observance>(1000, many[0])), nullptr);
}
