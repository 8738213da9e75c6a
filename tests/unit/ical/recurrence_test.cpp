/*
 * Checks rule parsing and the walk over a rule's instances, all in wall time. The tests with fixed
 * answers go through a helper that parses, walks and turns each instance into text, so expected
 * lists read as dates. Others drive RuleWalk directly, because they compare wall seconds, start at
 * many points or need the work it counted; their answers come from the plain reference expansion
 * or from a second walk of the same series. A walk is used once, by calling next() until it gives
 * nothing, and the tests share no state.
 */
#include "platform/linux/calendar/ical/rules/recurrence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/linux/calendar/ical/civil.h"
#include "unit/ical/recurrence_reference.h"
#include "unit/ical/rule_generator.h"
#include "unit/ical/wall_text.h"

using namespace ical;

namespace {

// The first `limit` instances from `from`, as YYYYMMDD or YYYYMMDDTHHMMSS.
std::vector<std::string> walk(const std::string& rule, const std::string& start, size_t limit,
                              const std::string& from = "") {
    std::optional<RecurrenceRule> parsed = parseRecurrenceRule(rule);
    // The marker keeps a rule that can't be parsed apart from one that parses but yields no
    // instances, which gives an empty list.
    if (!parsed) return {"unusable"};
    bool isDate = start.size() == 8;
    int64_t first = wallOfText(start);
    // With `from` left empty the walk begins at DTSTART. Otherwise DTSTART still anchors the
    // series, and `from` only sets where its instances begin to be given.
    RuleWalk walk(*parsed, first, isDate, from.empty() ? first : wallOfText(from));
    std::vector<std::string> out;
    // Rules with neither COUNT nor UNTIL are cut off here. A result shorter than `limit` means the
    // walk ended by itself.
    while (out.size() < limit) {
        std::optional<int64_t> instance = walk.next();
        if (!instance) break;
        out.push_back(textOfWall(*instance, isDate));
    }
    return out;
}

using Texts = std::vector<std::string>;

// RFC 5545's own examples (section 3.8.5.3), checked by hand against its lists; times in New York
// there, wall times here.
TEST(Recurrence, TheRfcExamples) {
    // Where `limit` is above the number expected, the case also checks that the rule ends by
    // itself; where it is below COUNT, only the beginning is checked. In the UTC case, two days
    // past 19971224T000000Z is midnight on the 26th, so 09:00 on the 25th is still given and 09:00
    // on the 26th is not.
    struct Case {
        const char* rule;
        const char* start;
        size_t limit;
        Texts expected;
    } cases[] = {
        {"FREQ=DAILY;COUNT=10",
         "19970902T090000",
         20,
         {"19970902T090000", "19970903T090000", "19970904T090000", "19970905T090000",
          "19970906T090000", "19970907T090000", "19970908T090000", "19970909T090000",
          "19970910T090000", "19970911T090000"}},
        // A UTC UNTIL is the caller's to apply exactly: the walk ends two days past it.
        {"FREQ=DAILY;UNTIL=19971224T000000Z",
         "19971220T090000",
         20,
         {"19971220T090000", "19971221T090000", "19971222T090000", "19971223T090000",
          "19971224T090000", "19971225T090000"}},
        {"FREQ=DAILY;INTERVAL=10;COUNT=5",
         "19970902T090000",
         20,
         {"19970902T090000", "19970912T090000", "19970922T090000", "19971002T090000",
          "19971012T090000"}},
        {"FREQ=YEARLY;UNTIL=20000131T140000;BYMONTH=1;BYDAY=SU,MO,TU,WE,TH,FR,SA",
         "19980101T090000",
         3,
         {"19980101T090000", "19980102T090000", "19980103T090000"}},
        {"FREQ=WEEKLY;INTERVAL=2;WKST=SU;COUNT=6",
         "19970902T090000",
         20,
         {"19970902T090000", "19970916T090000", "19970930T090000", "19971014T090000",
          "19971028T090000", "19971111T090000"}},
        {"FREQ=WEEKLY;UNTIL=19971007T000000;WKST=SU;BYDAY=TU,TH",
         "19970902T090000",
         20,
         {"19970902T090000", "19970904T090000", "19970909T090000", "19970911T090000",
          "19970916T090000", "19970918T090000", "19970923T090000", "19970925T090000",
          "19970930T090000", "19971002T090000"}},
        {"FREQ=WEEKLY;INTERVAL=2;COUNT=8;WKST=SU;BYDAY=TU,TH",
         "19970902T090000",
         20,
         {"19970902T090000", "19970904T090000", "19970916T090000", "19970918T090000",
          "19970930T090000", "19971002T090000", "19971014T090000", "19971016T090000"}},
        {"FREQ=MONTHLY;COUNT=10;BYDAY=1FR",
         "19970905T090000",
         3,
         {"19970905T090000", "19971003T090000", "19971107T090000"}},
        {"FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU",
         "19970907T090000",
         4,
         {"19970907T090000", "19970928T090000", "19971102T090000", "19971130T090000"}},
        {"FREQ=MONTHLY;COUNT=6;BYDAY=-2MO",
         "19970922T090000",
         3,
         {"19970922T090000", "19971020T090000", "19971117T090000"}},
        {"FREQ=MONTHLY;BYMONTHDAY=-3",
         "19970928T090000",
         4,
         {"19970928T090000", "19971029T090000", "19971128T090000", "19971229T090000"}},
        {"FREQ=MONTHLY;COUNT=10;BYMONTHDAY=1,-1",
         "19970930T090000",
         4,
         {"19970930T090000", "19971001T090000", "19971031T090000", "19971101T090000"}},
        {"FREQ=MONTHLY;INTERVAL=18;COUNT=10;BYMONTHDAY=10,11,12,13,14,15",
         "19970910T090000",
         8,
         {"19970910T090000", "19970911T090000", "19970912T090000", "19970913T090000",
          "19970914T090000", "19970915T090000", "19990310T090000", "19990311T090000"}},
        {"FREQ=YEARLY;COUNT=10;BYMONTH=6,7",
         "19970610T090000",
         4,
         {"19970610T090000", "19970710T090000", "19980610T090000", "19980710T090000"}},
        {"FREQ=YEARLY;INTERVAL=3;COUNT=10;BYYEARDAY=1,100,200",
         "19970101T090000",
         5,
         {"19970101T090000", "19970410T090000", "19970719T090000", "20000101T090000",
          "20000409T090000"}},
        {"FREQ=YEARLY;BYDAY=20MO",
         "19970519T090000",
         3,
         {"19970519T090000", "19980518T090000", "19990517T090000"}},
        {"FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO",
         "19970512T090000",
         3,
         {"19970512T090000", "19980511T090000", "19990517T090000"}},
        {"FREQ=YEARLY;BYMONTH=3;BYDAY=TH",
         "19970313T090000",
         4,
         {"19970313T090000", "19970320T090000", "19970327T090000", "19980305T090000"}},
        {"FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13",
         "19970902T090000",
         4,
         {"19970902T090000", "19980213T090000", "19980313T090000", "19981113T090000"}},
        {"FREQ=MONTHLY;BYDAY=SA;BYMONTHDAY=7,8,9,10,11,12,13",
         "19970913T090000",
         3,
         {"19970913T090000", "19971011T090000", "19971108T090000"}},
        {"FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8",
         "19961105T090000",
         3,
         {"19961105T090000", "20001107T090000", "20041102T090000"}},
        {"FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3",
         "19970904T090000",
         5,
         {"19970904T090000", "19971007T090000", "19971106T090000"}},
        {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2",
         "19970929T090000",
         3,
         {"19970929T090000", "19971030T090000", "19971127T090000"}},
        {"FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T170000",
         "19970902T090000",
         10,
         {"19970902T090000", "19970902T120000", "19970902T150000"}},
        {"FREQ=MINUTELY;INTERVAL=15;COUNT=6",
         "19970902T090000",
         10,
         {"19970902T090000", "19970902T091500", "19970902T093000", "19970902T094500",
          "19970902T100000", "19970902T101500"}},
        {"FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10,11,12,13,14,15,16",
         "19970902T090000",
         5,
         {"19970902T090000", "19970902T092000", "19970902T094000", "19970902T100000",
          "19970902T102000"}},
        {"FREQ=DAILY;BYHOUR=9,10,11,12,13,14,15,16;BYMINUTE=0,20,40",
         "19970902T090000",
         4,
         {"19970902T090000", "19970902T092000", "19970902T094000", "19970902T100000"}},
        {"FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO",
         "19970805T090000",
         10,
         {"19970805T090000", "19970810T090000", "19970819T090000", "19970824T090000"}},
        {"FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU",
         "19970805T090000",
         10,
         {"19970805T090000", "19970817T090000", "19970819T090000", "19970831T090000"}},
        {"FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5",
         "20070115T090000",
         10,
         {"20070115T090000", "20070130T090000", "20070215T090000", "20070315T090000",
          "20070330T090000"}},
        // Every Friday the 13th, and the first instance is DTSTART though the rule skips it.
        {"FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13;COUNT=3",
         "19970902T090000",
         10,
         {"19970902T090000", "19980213T090000", "19980313T090000"}},
        // The U.S. Presidential Election day: every four years, the first Tuesday after a Monday
        // in November.
        {"FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8",
         "19961105",
         3,
         {"19961105", "20001107", "20041102"}},
    };
    // The two TU,SU cases differ in WKST alone. From Tuesday 5 August 1997, a week starting on
    // Monday is the 4th to the 10th, so Sunday the 10th belongs to it. A week starting on Sunday
    // is the 3rd to the 9th, so the 10th falls in the week that INTERVAL=2 skips, and the next
    // instance is the 17th.
    for (const Case& c : cases)
        EXPECT_EQ(walk(c.rule, c.start, c.limit), c.expected) << c.rule;
}

// A yearly rule with BYMONTHDAY and BYDAY but no BYMONTH expands the days over every month and
// keeps those on the weekdays (libical keeps DTSTART's month alone).
TEST(Recurrence, YearlyMonthDaysOverEveryMonth) {
    // The days 8 to 14 hold each weekday exactly once, so every month gives one Monday and one
    // Tuesday. Three months from April 2005 make up the COUNT of 6.
    EXPECT_EQ(walk("FREQ=YEARLY;BYDAY=MO,TU;BYMONTHDAY=8,9,10,11,12,13,14;COUNT=6", "20050411", 10),
              (Texts{"20050411", "20050412", "20050509", "20050510", "20050613", "20050614"}));
    // The limit of 200 only has to be well above the 42 instances counted below, as this rule has
    // no end of its own.
    Texts twoYearly =
        walk("FREQ=YEARLY;INTERVAL=2;BYDAY=MO,TU;BYMONTHDAY=8,9,10,11,12,13,14", "20050411", 200);
    // YYYYMMDD texts with four-digit years sort as the dates do, so comparing strings is enough.
    auto before2009 = std::count_if(twoYearly.begin(), twoYearly.end(),
                                    [](const std::string& day) { return day < "20090101"; });
    // From April, 2005 gives 9 months of 2 days, which is 18. INTERVAL=2 skips 2006 and 2008, and
    // 2007 gives 12 * 2 = 24, so 18 + 24 = 42.
    EXPECT_EQ(before2009, 42);
}

TEST(Recurrence, DatesThatDoNotExistAreSkipped) {
    // February, April and June have no 31st. They are passed over, not moved to their last day,
    // and they use up none of the COUNT: all five instances are real dates.
    EXPECT_EQ(walk("FREQ=MONTHLY;COUNT=5", "20270131T100000", 10),
              (Texts{"20270131T100000", "20270331T100000", "20270531T100000", "20270731T100000",
                     "20270831T100000"}));
    // A yearly 29 February comes back only in leap years, so three instances span eight years.
    EXPECT_EQ(walk("FREQ=YEARLY;COUNT=3", "20280229", 10),
              (Texts{"20280229", "20320229", "20360229"}));
    // Listing a month that can't hold the day does no harm to the others: February gives nothing
    // and March goes on each year.
    EXPECT_EQ(walk("FREQ=MONTHLY;BYMONTHDAY=30;BYMONTH=2,3", "20270330", 3),
              (Texts{"20270330", "20280330", "20290330"}));
}

// A rule without COUNT starts its walk at the period holding `from`: the same instances as a walk
// from DTSTART, past it.
TEST(Recurrence, AWalkFromLaterGivesTheSameInstances) {
    // A later walk must keep in step with DTSTART, not with `from`. Every 7 days from Saturday 3
    // March 2012 reaches 2 January 2027, so a walk that counted its steps from 1 January would
    // give the wrong days. The COUNT cases are sized to end after that date: 1600 instances at two
    // a week last about 800 weeks, into May 2027.
    struct Case {
        const char* rule;
        const char* start;
    } cases[] = {
        {"FREQ=WEEKLY;BYDAY=MO,WE", "20120104T093000"},
        {"FREQ=WEEKLY;INTERVAL=3;WKST=SU;BYDAY=SU,SA", "20120101T080000"},
        {"FREQ=DAILY;INTERVAL=7", "20120303T120000"},
        {"FREQ=MONTHLY;INTERVAL=5;BYDAY=-1FR", "20120127T170000"},
        {"FREQ=YEARLY;INTERVAL=3;BYMONTH=1,7;BYDAY=1MO", "20120102T090000"},
        {"FREQ=HOURLY;INTERVAL=37;BYDAY=MO", "20120102T000000"},
        {"FREQ=MINUTELY;INTERVAL=1439;BYMONTH=1", "20120101T000000"},
        {"FREQ=YEARLY;BYWEEKNO=1,-1;BYDAY=TH", "20120105T100000"},
        // COUNT counted without a walk where every period has as many instances, else walked.
        {"FREQ=WEEKLY;BYDAY=MO,WE;COUNT=1600", "20120104T093000"},
        {"FREQ=DAILY;INTERVAL=2;COUNT=2900", "20120303T120000"},
        {"FREQ=MONTHLY;BYMONTHDAY=1,15;BYSETPOS=-1;COUNT=185", "20120115T170000"},
        {"FREQ=YEARLY;BYMONTH=1,7;COUNT=32", "20120109T090000"},
        {"FREQ=MONTHLY;BYDAY=-1FR;COUNT=181", "20120127T170000"},
    };
    for (const Case& c : cases) {
        Texts all = walk(c.rule, c.start, 5000);
        Texts later = walk(c.rule, c.start, 5000, "20270101T000000");
        Texts expected;
        // Each start here has a time, so all the texts have the same shape and sort in order of
        // time.
        for (const std::string& instance : all)
            if (instance >= "20270101T000000") expected.push_back(instance);
        // Both walks stop at 5000 instances, but the first spends many of them before 2027. It can
        // run out at an earlier date than the second, so only the stretch both cover is compared.
        size_t common = std::min(expected.size(), later.size());
        expected.resize(common), later.resize(common);
        // Without this check, two empty lists would compare equal and the case would pass having
        // tested nothing.
        ASSERT_FALSE(later.empty()) << c.rule;
        EXPECT_EQ(later, expected) << c.rule;
    }
}

// COUNT is counted without walking for the rule shapes listed as giving every period as many
// instances: each listed shape, and shapes just outside the list whose periods differ, against the
// plain expansion from DTSTART and from later points. A listed shape is counted, not walked, to
// its last instance, hundreds of periods on.
TEST(Recurrence, CountsOfEveryListedShapeAgainstThePlainExpansion) {
    struct Case {
        const char* rule;
        const char* start;
        // True for shapes that must also pass the check on work done at the end of the loop. The
        // instances are compared for every case, listed or not.
        bool listed;
    } cases[] = {
        {"FREQ=SECONDLY;COUNT=400", "20270104T093000", true},
        {"FREQ=SECONDLY;INTERVAL=7;BYSETPOS=1;COUNT=400", "20270104T093000", true},
        {"FREQ=MINUTELY;INTERVAL=3;BYSECOND=0,20,40;COUNT=900", "20270104T093020", true},
        {"FREQ=HOURLY;BYMINUTE=0,30;BYSECOND=15;BYSETPOS=-1;COUNT=400", "20270104T093015", true},
        {"FREQ=DAILY;INTERVAL=3;COUNT=400", "20120303T120000", true},
        {"FREQ=DAILY;COUNT=400", "20120229", true},
        {"FREQ=DAILY;BYHOUR=9,17;BYMINUTE=0,30;BYSETPOS=1,-1;COUNT=800", "20120303T090000", true},
        {"FREQ=WEEKLY;COUNT=400", "20120104T093000", true},
        {"FREQ=WEEKLY;INTERVAL=2;WKST=SU;BYDAY=MO,WE,FR;BYHOUR=8,12;BYSETPOS=2,-1;COUNT=800",
         "20120104T080000", true},
        {"FREQ=MONTHLY;COUNT=400", "20120128T170000", true},
        {"FREQ=MONTHLY;INTERVAL=5;BYMONTHDAY=1,15,28;BYSETPOS=-2;COUNT=400", "20120115T170000",
         true},
        {"FREQ=MONTHLY;BYMONTHDAY=3;BYHOUR=6,18;BYMINUTE=0,45;COUNT=1000", "20120103T060000", true},
        {"FREQ=YEARLY;COUNT=250", "20120228T080000", true},
        {"FREQ=YEARLY;COUNT=250", "20120228", true},
        {"FREQ=YEARLY;BYMONTH=1,7;COUNT=500", "20120109T090000", true},
        {"FREQ=YEARLY;BYMONTHDAY=1,28;BYSETPOS=3,-1;COUNT=500", "20120128T090000", true},
        {"FREQ=YEARLY;INTERVAL=2;BYMONTH=2,11;BYMONTHDAY=28;BYHOUR=9,21;BYSECOND=0,30;COUNT=900",
         "20120228T090000", true},
        // Outside the list: periods of different counts.
        {"FREQ=SECONDLY;BYSECOND=0,30;COUNT=300", "20270104T093000", false},
        {"FREQ=MINUTELY;BYMINUTE=0,30;COUNT=300", "20270104T093000", false},
        {"FREQ=MINUTELY;BYHOUR=9;COUNT=300", "20270104T093000", false},
        {"FREQ=HOURLY;BYHOUR=9,17;COUNT=300", "20270104T090000", false},
        {"FREQ=DAILY;BYDAY=MO,TU;COUNT=300", "20120305T120000", false},
        {"FREQ=DAILY;BYMONTHDAY=1,15;COUNT=300", "20120315T120000", false},
        {"FREQ=WEEKLY;BYMONTH=3;COUNT=300", "20120305T120000", false},
        {"FREQ=MONTHLY;COUNT=300", "20120131T170000", false},
        {"FREQ=MONTHLY;BYMONTHDAY=-30;COUNT=300", "20120102T170000", false},
        {"FREQ=MONTHLY;BYDAY=MO;COUNT=300", "20120102T170000", false},
        {"FREQ=MONTHLY;BYDAY=5FR;COUNT=100", "20120330T170000", false},
        {"FREQ=MONTHLY;BYMONTH=1,6;BYMONTHDAY=5;COUNT=100", "20120105T170000", false},
        {"FREQ=YEARLY;COUNT=60", "20120229T080000", false},
        {"FREQ=YEARLY;BYYEARDAY=366;COUNT=60", "20121231T080000", false},
        {"FREQ=YEARLY;BYWEEKNO=53;COUNT=60", "20151231T080000", false},
        {"FREQ=YEARLY;BYMONTH=2;BYDAY=MO;COUNT=300", "20120206T080000", false},
    };
    for (const Case& c : cases) {
        // The optional is read without a test, so each rule in the table has to be one the parser
        // accepts.
        RecurrenceRule rule = *parseRecurrenceRule(c.rule);
        bool isDate = std::string(c.start).size() == 8;
        int64_t start = wallOfText(c.start);
        // Both bounds are set far above what the table needs, so that COUNT is what ends the
        // expansion.
        reference::Result plain = reference::expand(rule, start, isDate, 100000, 100000);
        const std::vector<int64_t>& all = plain.instances;
        // If a bound had cut the reference short, every list expected below would be wrong. This
        // also makes sure `all[1]` exists, since the smallest COUNT is 60.
        ASSERT_EQ(int64_t(all.size()), *rule.count) << c.rule;
        size_t middle = all.size() / 2;
        // The points are DTSTART, 400 days before it, the second instance, the middle one, a
        // second past the middle, the last one and a second past the last. From before DTSTART the
        // whole series is due; from past the last, nothing.
        for (int64_t from : {start, start - 86400 * 400, all[1], all[middle], all[middle] + 1,
                             all.back(), all.back() + 1}) {
            RuleWalk walk(rule, start, isDate, from);
            std::vector<int64_t> walked;
            // No limit is needed, as COUNT ends each of these walks.
            while (std::optional<int64_t> instance = walk.next())
                walked.push_back(*instance);
            std::vector<int64_t> expected;
            std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
                         [&](int64_t instance) { return instance >= from; });
            EXPECT_EQ(walked, expected) << c.rule << " walked from " << textOfWall(from, false);
            // Starting at the last instance, a walk that stepped through the series to count it
            // would do work for hundreds of periods. Staying under 50 shows that those periods
            // were not stepped through.
            if (c.listed && from == all.back()) {
                EXPECT_LT(walk.work(), 50u) << c.rule;
            }
        }
    }
}

// A rule whose weeks are alike is walked a week at a time; with a BYMONTH of every month, the
// same weeks are looked through day by day. Both give the same instances at the same work, which
// the caps of a series' rules count.
TEST(Recurrence, ASteadyWeekCountsAsItsDaysLookedThrough) {
    // The fourth rule mixes WKST with BYSETPOS. Its week runs from Friday to Thursday and, for a
    // timed start, holds 2 days * 2 hours * 2 minutes = 8 instances. Position 2 is Friday at 08:30
    // and position -1 is Thursday at 12:30, so a wrong start of the week changes both.
    const char* rules[] = {
        "FREQ=WEEKLY",
        "FREQ=WEEKLY;BYDAY=MO,WE,FR",
        "FREQ=WEEKLY;INTERVAL=3;WKST=SU;BYDAY=SU,SA,TH",
        "FREQ=WEEKLY;INTERVAL=2;WKST=FR;BYDAY=TH,FR;BYHOUR=8,12;BYMINUTE=0,30;BYSETPOS=2,-1",
        "FREQ=WEEKLY;BYDAY=TU;UNTIL=20290101T000000",
    };
    const char* everyMonth = ";BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12";
    for (const char* text : rules) {
        // The starts are a Monday morning, a date on a Sunday, and a Tuesday late in the evening
        // just before a new year. Several of them are not on a day their rule names.
        for (const char* start : {"20270104T093000", "20270131", "20261229T230000"}) {
            int64_t first = wallOfText(start);
            bool isDate = std::string(start).size() == 8;
            // The later points, 45 and 400 days on, check that a walk joining the series partway
            // also counts its work alike in both forms.
            for (int64_t from : {first, first + 86400 * 45, first + 86400 * 400}) {
                auto walked = [&](const std::string& rule) {
                    RuleWalk walk(*parseRecurrenceRule(rule), first, isDate, from);
                    std::vector<int64_t> instances;
                    // Only 2000 instances are kept, but next() is called until the walk ends.
                    // Leaving the loop early would compare the work of part of a walk; rules
                    // without an end are stopped by the walk's own cap.
                    while (std::optional<int64_t> instance = walk.next())
                        if (instances.size() < 2000) instances.push_back(*instance);
                    return std::pair(instances, walk.work());
                };
                // The pairs are compared whole, so the same instances at a different amount of
                // work is a failure too.
                EXPECT_EQ(walked(text), walked(text + std::string(everyMonth)))
                    << text << " from " << start;
            }
        }
    }
}

TEST(Recurrence, UntilAsWritten) {
    // A date allows its whole day; a floating time is a wall time; DTSTART counts whatever UNTIL.
    EXPECT_EQ(walk("FREQ=DAILY;UNTIL=20270106", "20270104T090000", 10),
              (Texts{"20270104T090000", "20270105T090000", "20270106T090000"}));
    // One second before 09:00 on the 6th, so that day's instance is already too late.
    EXPECT_EQ(walk("FREQ=DAILY;UNTIL=20270106T085959", "20270104T090000", 10),
              (Texts{"20270104T090000", "20270105T090000"}));
    // An UNTIL before DTSTART leaves the series its start, not an empty list.
    EXPECT_EQ(walk("FREQ=DAILY;UNTIL=20270101", "20270104T090000", 10), (Texts{"20270104T090000"}));
    // A date instance stands at midnight of its day, and UNTIL includes its own moment, so the
    // 11th is still in.
    EXPECT_EQ(walk("FREQ=WEEKLY;UNTIL=20270111T000000", "20270104", 10),
              (Texts{"20270104", "20270111"}));
}

TEST(Recurrence, RulesThatCannotBeFollowed) {
    // Many entries sit just past the edge of a range: hour 24, minute 60, month day 32, year day
    // 367, week 54, month 13. The same goes for 6MO in a month, which has at most five of a
    // weekday, and 54MO in a year, which has at most 53. Others put a part beside a FREQ that
    // can't take it, such as BYWEEKNO in a DAILY rule. BYSECOND=60 is refused although RFC 5545's
    // grammar has room for a leap second.
    const char* unusable[] = {
        "",
        "COUNT=3",
        "FREQ=FORTNIGHTLY",
        "FREQ=DAILY;COUNT=0",
        "FREQ=DAILY;COUNT=2;COUNT=3",
        "FREQ=DAILY;INTERVAL=0",
        "FREQ=DAILY;INTERVAL=-1",
        "FREQ=DAILY;INTERVAL=100000",
        "FREQ=DAILY;BYHOUR=24",
        "FREQ=DAILY;BYMINUTE=60",
        "FREQ=DAILY;BYMONTHDAY=0",
        "FREQ=DAILY;BYMONTHDAY=32",
        "FREQ=YEARLY;BYYEARDAY=367",
        "FREQ=YEARLY;BYWEEKNO=54",
        "FREQ=YEARLY;BYMONTH=13",
        "FREQ=MONTHLY;BYSETPOS=0;BYDAY=MO",
        "FREQ=MONTHLY;BYDAY=6MO",
        "FREQ=YEARLY;BYDAY=54MO",
        "FREQ=DAILY;BYDAY=1MO",
        "FREQ=WEEKLY;BYDAY=2TU",
        "FREQ=WEEKLY;BYMONTHDAY=1",
        "FREQ=MONTHLY;BYYEARDAY=1",
        "FREQ=DAILY;BYWEEKNO=1",
        "FREQ=WEEKLY;WKST=XX",
        "FREQ=DAILY;UNTIL=2027",
        "FREQ=DAILY;UNTIL=20270230",
        "FREQ=DAILY;FOO=1",
        "RSCALE=HEBREW;FREQ=YEARLY",
        "FREQ=DAILY;BYSECOND=60",
    };
    // One bad part makes the whole rule unusable. Dropping just that part would give a series with
    // other instances than those written.
    for (const char* rule : unusable)
        EXPECT_FALSE(parseRecurrenceRule(rule)) << rule;
    // Names in any case, empty parts and X- parts passed over, white space around the parts.
    EXPECT_EQ(walk("freq=weekly;byday=tu;;x-name=1; COUNT = 3 ;", "20270104T090000", 10),
              (Texts{"20270104T090000", "20270105T090000", "20270112T090000"}));
    // RSCALE is accepted when it names the calendar used anyway; the HEBREW rule above is refused.
    EXPECT_EQ(walk("RSCALE=GREGORIAN;FREQ=DAILY;COUNT=2", "20270104", 10),
              (Texts{"20270104", "20270105"}));
    // A date has no hours to step through: the series keeps its own start.
    EXPECT_EQ(walk("FREQ=HOURLY;COUNT=3", "20270104", 10), (Texts{"20270104"}));
}

// Rules that can never produce, or hardly ever, end after a bounded walk; so do rules that keep
// producing, at the instance cap.
TEST(Recurrence, WalksEnd) {
    // Each rule is valid, but its parts never meet: 30 February, 31 April, a ninth instance in a
    // week with one Monday, day 366 in January. The hourly one steps 24 hours from 04:00 and so
    // never reaches hour 5.
    const char* never[] = {
        "FREQ=MINUTELY;BYMONTHDAY=30;BYMONTH=2", "FREQ=SECONDLY;BYMONTH=4;BYMONTHDAY=31",
        "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30",   "FREQ=WEEKLY;BYMONTH=6;BYDAY=MO;BYSETPOS=9",
        "FREQ=HOURLY;INTERVAL=24;BYHOUR=5",      "FREQ=YEARLY;BYYEARDAY=366;BYMONTH=1",
    };
    // The limit of 10 is never reached, so these calls return only because the walk gives up by
    // itself. DTSTART is still given, though no rule here matches it.
    for (const char* rule : never)
        EXPECT_EQ(walk(rule, "20270104T040000", 10), (Texts{"20270104T040000"})) << rule;
    // The limit of 200000 is about twice the walk's own cap, so it is the cap that ends this rule.
    // The two bounds allow the cap to be off by one in either direction.
    size_t dense = walk("FREQ=SECONDLY", "20270104T040000", 200000).size();
    EXPECT_GE(dense, 99999u);
    EXPECT_LE(dense, 100001u);
}

// COUNT=3 is used up by DTSTART, the last Monday of February 3000 and that of February 3001. A
// walk from 3001 must count the first two without giving them, which leaves a single instance.
TEST(Recurrence, FarYears) {
    // Far past libical's last year, and before the year 1: the Gregorian calendar goes on.
    EXPECT_EQ(walk("FREQ=YEARLY;BYMONTH=2;BYDAY=-1MO;COUNT=3", "30000101T120000", 10, "30010101"),
              (Texts{"30010223T120000"}));
    // The year 10000 takes five digits, so its texts are one character longer and would not sort
    // correctly against the others. It is divisible by 400 and so a leap year, which puts the last
    // day of February on the 29th.
    EXPECT_EQ(walk("FREQ=MONTHLY;BYMONTHDAY=-1", "99991130", 3, "99991201"),
              (Texts{"99991231", "100000131", "100000229"}));
}

}  // namespace

namespace {

// Every part, any year: the walk from DTSTART against the plain reference, and the walk from a
// later point against the same instances past it.
TEST(Recurrence, GeneratedRulesAgainstThePlainExpansion) {
    RuleGenerator generator(4242, 1, 20000, true);
    for (int i = 0; i < 3000; ++i) {
        Generated generated = generator.next();
        std::optional<RecurrenceRule> rule = parseRecurrenceRule(generated.rule);
        if (!rule) continue;
        bool isDate = generated.start.size() == 8;
        int64_t start = wallOfText(generated.start);
        // A yearly period costs the reference hundreds of day tests, so fewer of them are allowed.
        int64_t periods = rule->freq == Frequency::yearly ? 300 : 1500;
        reference::Result plain = reference::expand(*rule, start, isDate, 60, periods);
        // The walk is cut at `reached`, beyond which the reference has not looked. When COUNT or
        // an UNTIL it applies ended the reference, `reached` is INT64_MAX and nothing is cut, so
        // the walk has to end at the same instance by itself.
        auto walked = [&](int64_t from) {
            RuleWalk walk(*rule, start, isDate, from);
            std::vector<int64_t> out;
            while (std::optional<int64_t> instance = walk.next()) {
                if (*instance >= plain.reached) break;
                out.push_back(*instance);
            }
            return out;
        };
        // The assertion stops the test at the first rule that differs. The start of the failure
        // message is enough to run that rule alone.
        ASSERT_EQ(walked(start), plain.instances) << generated.rule << " from " << generated.start;
        // From the middle of the list, from before DTSTART, and from just after an instance.
        size_t middle = plain.instances.size() / 2;
        // Starting 400 days before DTSTART must not bring in anything earlier than the series. One
        // second past an instance must leave that instance out, while starting exactly on it keeps
        // it.
        for (int64_t from :
             {plain.instances[middle], start - 86400 * 400, plain.instances[middle] + 1}) {
            std::vector<int64_t> expected;
            for (int64_t instance : plain.instances)
                if (instance >= from) expected.push_back(instance);
            ASSERT_EQ(walked(from), expected) << generated.rule << " from " << generated.start
                                              << " walked from " << textOfWall(from, false);
        }
    }
}

}  // namespace
