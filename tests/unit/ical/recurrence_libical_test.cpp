// The engine's own expansion against libical's iterator, over thousands of generated rules, within
// the years libical handles.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <random>
#include <string>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/rules/recurrence.h"
#include "unit/ical/recurrence_reference.h"
#include "unit/ical/rule_generator.h"
#include "unit/ical/wall_text.h"

using namespace ical;

namespace {

// Once libical has given this many instances, its list stops without being marked as ended.
constexpr size_t instancesCompared = 40;
// This year is itself left out: both sides stop at the first instance in 2500 or later, so 2499 is
// the last year compared.
constexpr int64_t lastYearCompared = 2500;

int64_t wallOfIcal(icaltimetype time) {
    return wallSeconds({{time.year, time.month, time.day}, time.hour, time.minute, time.second});
}

// libical's instances as the store reads them: DTSTART first, then the rule's later instances,
// COUNT and UNTIL applied by the store (libical's own compare UNTIL with the wrong kind of time).
struct Expansion {
    // Stays false when libical can't read the rule, refuses to iterate it or was not asked at all.
    // The list then holds the start alone or nothing.
    bool usable = false;
    std::vector<int64_t> instances;
    bool ended = false;  // the list is all there is (up to the years compared)
};

Expansion libicalExpansion(const Generated& generated, const RecurrenceRule& ours) {
    Expansion out;
    // libical can abort the process on an error. Some generated rules are ones it rejects, and
    // those must come back as results.
    icalerror_set_errors_are_fatal(0);
    icalrecurrencetype rule = icalrecurrencetype_from_string(generated.rule.c_str());
    // libical keeps its error state between calls, so an error from this rule must not carry over
    // to the next one.
    icalerror_clear_errno();
    // Here the list stays empty, without even the start, unlike a rule that is read but then
    // refused by the iterator below.
    if (rule.freq == ICAL_NO_RECURRENCE) return out;
    // With both limits cleared the iterator runs on freely, and the loop below applies the ones
    // parsed into `ours`.
    rule.count = 0;
    rule.until = icaltime_null_time();
    icaltimetype start = icaltime_from_string(generated.start.c_str());
    int64_t first = wallOfIcal(start);
    out.instances.push_back(first);
    // A rule libical refuses leaves the series its start alone.
    out.ended = true;
    icalrecur_iterator* iterator = icalrecur_iterator_new(rule, start);
    if (!iterator) return out;
    out.usable = true;
    out.ended = false;
    std::optional<int64_t> until;
    // A date UNTIL on a timed series reaches the last second of its day: 86399 added to midnight
    // is 23:59:59. For a date series, midnight itself is enough.
    if (ours.until) until = ours.until->wall + (ours.until->isDate && !start.is_date ? 86399 : 0);
    while (out.instances.size() < instancesCompared) {
        icaltimetype time = icalrecur_iterator_next(iterator);
        // The list already holds the start, so COUNT includes it: COUNT=3 ends the loop once two
        // later instances have been added. A null time means the iterator has no more.
        if (icaltime_is_null_time(time) || time.year >= lastYearCompared ||
            (ours.count && int64_t(out.instances.size()) >= *ours.count)) {
            out.ended = true;
            break;
        }
        int64_t wall = wallOfIcal(time);
        // The start is already in the list, so the iterator's own copy of it, or anything earlier,
        // would be a duplicate or out of order.
        if (wall <= first) continue;
        if (until && wall > *until) {
            out.ended = true;
            break;
        }
        out.instances.push_back(wall);
    }
    // Every way out of the loop passes here, and the earlier returns happen while there is no
    // iterator to free.
    icalrecur_iterator_free(iterator);
    return out;
}

std::vector<int64_t> ourInstances(const RecurrenceRule& rule, const Generated& generated,
                                  int64_t from, size_t limit) {
    // A start of eight characters is a bare YYYYMMDD date; a time makes it longer.
    bool isDate = generated.start.size() == 8;
    RuleWalk walk(rule, wallOfText(generated.start), isDate, from);
    std::vector<int64_t> out;
    while (out.size() < limit) {
        std::optional<int64_t> instance = walk.next();
        // Stopping, not skipping, at the first instance in a year too late relies on the walk
        // giving its instances in ascending order.
        if (!instance || civilOf(*instance).date.year >= lastYearCompared) break;
        out.push_back(*instance);
    }
    return out;
}

std::string texts(const std::vector<int64_t>& instances, bool isDate) {
    std::string out;
    for (int64_t instance : instances)
        out += textOfWall(instance, isDate) + " ";
    return out;
}

bool anyNegative(const std::vector<int>& values) {
    return std::any_of(values.begin(), values.end(), [](int value) { return value < 0; });
}

// Where libical is known to be wrong, why; else null. Each difference is allowed only where the
// plain reference expansion agrees with ours.
const char* libicalWrong(const RecurrenceRule& rule, const Expansion& theirs) {
    bool days = !rule.byMonth.empty() || !rule.byMonthDay.empty() || !rule.byDay.empty();
    // An empty part counts as one because the time then comes from DTSTART. BYHOUR=9,17 with
    // BYMINUTE=0,30 gives 2 * 2 * 1 = 4 times a day.
    size_t times = std::max<size_t>(rule.byHour.size(), 1) *
                   std::max<size_t>(rule.byMinute.size(), 1) *
                   std::max<size_t>(rule.bySecond.size(), 1);
    bool timeLimits = !rule.byHour.empty() || !rule.byMinute.empty() || !rule.bySecond.empty();
    if (!theirs.usable &&
        ((!rule.byYearDay.empty() && (days || !rule.byWeekNo.empty())) ||
         (!rule.byWeekNo.empty() && (!rule.byMonth.empty() || !rule.byMonthDay.empty()))))
        return "libical refuses BYYEARDAY and BYWEEKNO beside other day parts, which RFC 5545 "
               "allows (each limits the others)";
    if (!theirs.usable && !rule.bySetPos.empty())
        return "libical refuses a BYSETPOS beyond the instances it expects a period to have, "
               "where RFC 5545 has that position select nothing";
    bool bothSigns =
        anyNegative(rule.byMonthDay) && std::any_of(rule.byMonthDay.begin(), rule.byMonthDay.end(),
                                                    [](int day) { return day > 0; });
    if (!rule.bySetPos.empty() && bothSigns)
        return "libical counts a day twice for BYSETPOS when a BYMONTHDAY and a negative one "
               "name it";
    if (rule.freq == Frequency::weekly && rule.interval > 1)
        return "libical steps a WEEKLY rule's INTERVAL from the first week it finds an instance "
               "in, not from DTSTART's week";
    if (rule.freq == Frequency::yearly && !rule.byMonthDay.empty() && rule.byMonth.empty())
        return "for a YEARLY rule with BYMONTHDAY but no BYMONTH, libical expands the days over "
               "DTSTART's month alone, where RFC 5545 expands them over every month";
    // Frequencies are ordered from the finest to the coarsest, so `<=` daily takes in DAILY,
    // HOURLY, MINUTELY and SECONDLY.
    if (rule.freq <= Frequency::daily && anyNegative(rule.byMonthDay))
        return "libical misplaces or loses a negative BYMONTHDAY in a DAILY or finer rule";
    if (rule.freq < Frequency::daily && anyNegative(rule.byYearDay))
        return "libical misplaces or loses a negative BYYEARDAY in a rule finer than a day";
    if (!rule.bySetPos.empty() && (rule.freq < Frequency::monthly || times > 1))
        return "libical applies BYSETPOS to the days of a MONTHLY or YEARLY period only: it "
               "passes it over for other frequencies and for the times of day";
    if (rule.freq < Frequency::daily && timeLimits)
        return "libical, moving a rule finer than a day to the next allowed hour or minute, keeps "
               "the finer fields it had and leaves INTERVAL's steps";
    // The caller never gives YEARLY BYWEEKNO rules to libical, so they arrive as not usable. This
    // check makes sure each has a reason even when none above applied.
    if (rule.freq == Frequency::yearly && !rule.byWeekNo.empty())
        return "libical's BYWEEKNO gives other weeks' days, or a day of the week other than "
               "BYDAY's or DTSTART's";
    // No known reason: the caller then fails the rule, even if the reference agrees with ours.
    return nullptr;
}

// Equal lists pass at once. Any other rule needs two things together: a reason from libicalWrong,
// and a reference expansion that matches ours as far as it got.
TEST(RecurrenceAgainstLibical, GeneratedRules) {
    RuleGenerator generator(20270101, 1970, 2400, false);
    for (int i = 0; i < 3000; ++i) {
        Generated generated = generator.next();
        std::optional<RecurrenceRule> ours = parseRecurrenceRule(generated.rule);
        // libical 3.0.20 (Debian 13) reads past its own tables expanding some YEARLY BYWEEKNO
        // rules (FREQ=YEARLY;BYWEEKNO=25,53;WKST=SU from 22090323T182045); its weeks are known
        // wrong anyway, so those rules are checked against the reference alone.
        bool libicalCrashes = ours && ours->freq == Frequency::yearly && !ours->byWeekNo.empty();
        // The default Expansion has no instances, not even DTSTART, so these rules don't pass on
        // the quick comparison below and go on to the reference.
        Expansion theirs = libicalCrashes
                               ? Expansion{}
                               : libicalExpansion(generated, ours.value_or(RecurrenceRule{}));
        if (!ours) {
            // A rule our parser turns down passes only if libical too gets no further than the
            // start.
            EXPECT_EQ(theirs.instances.size(), 1u) << generated.rule << ": only libical follows it";
            continue;
        }
        bool isDate = generated.start.size() == 8;
        int64_t start = wallOfText(generated.start);
        // If libical's list ended early, say after 5 instances, ours may run to 41, so that any
        // extra ones show up. If it was cut off at 40, ours is cut off at the same length.
        size_t limit =
            !theirs.usable || theirs.ended ? instancesCompared + 1 : theirs.instances.size();
        std::vector<int64_t> mine = ourInstances(*ours, generated, start, limit);
        if (mine == theirs.instances) continue;
        const char* known = libicalWrong(*ours, theirs);
        // The reference tests every day of every period, so the periods are bounded. A sparse rule
        // can use them up before `limit`.
        reference::Result plain = reference::expand(*ours, start, isDate, limit,
                                                    ours->freq == Frequency::yearly ? 400 : 2000);
        std::vector<int64_t> expected;
        for (int64_t instance : plain.instances)
            if (civilOf(instance).date.year < lastYearCompared) expected.push_back(instance);
        std::vector<int64_t> reached;
        // The reference vouches only for times before `reached`: the end of its last period, or
        // the first instance it had no room for. Our later instances can't be judged by it and are
        // dropped.
        for (int64_t instance : mine)
            if (instance < plain.reached) reached.push_back(instance);
        EXPECT_TRUE(known && reached == expected)
            << generated.rule << " from " << generated.start
            << (known ? "\n  known: " : "\n  unknown difference") << (known ? known : "")
            << "\n  ours:      " << texts(mine, isDate)
            << "\n  libical:   " << (theirs.usable ? texts(theirs.instances, isDate) : "refused")
            << "\n  reference: " << texts(expected, isDate);
    }
}

}  // namespace
