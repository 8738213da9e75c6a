// The engine's own recurrence expansion: old series read into a month, a year of a daily rule,
// and rules that never produce, walked to their caps.
#include <benchmark/benchmark.h>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/rules/recurrence.h"

using namespace ical;

namespace {

int64_t wall(int64_t year, int month, int day, int hour = 0) {
    return wallSeconds({{year, month, day}, hour, 0, 0});
}

// The instances of one rule from `from` up to `to`, walk set up included.
int64_t expand(const RecurrenceRule& rule, int64_t start, int64_t from, int64_t to) {
    RuleWalk walk(rule, start, false, from);
    int64_t instances = 0;
    while (std::optional<int64_t> instance = walk.next()) {
        if (*instance >= to) break;
        ++instances;
    }
    return instances;
}

void expandIntoJanuary2027(benchmark::State& state, const char* text, int64_t start) {
    RecurrenceRule rule = *parseRecurrenceRule(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(expand(rule, start, wall(2027, 1, 1), wall(2027, 2, 1)));
}

BENCHMARK_CAPTURE(expandIntoJanuary2027, weeklySince2012, "FREQ=WEEKLY;BYDAY=TU",
                  wall(2012, 3, 6, 10));
BENCHMARK_CAPTURE(expandIntoJanuary2027, weeklySince2012WithCount,
                  "FREQ=WEEKLY;BYDAY=TU;COUNT=1000", wall(2012, 3, 6, 10));
BENCHMARK_CAPTURE(expandIntoJanuary2027, weekdaysSince2016, "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
                  wall(2016, 1, 4, 9));
BENCHMARK_CAPTURE(expandIntoJanuary2027, monthlyLastFridaySince2012, "FREQ=MONTHLY;BYDAY=-1FR",
                  wall(2012, 1, 27, 17));

// A feed of 400 weekly series since 2012 and 30 weekday stand-ups since 2016, read for January.
void feedIntoJanuary2027(benchmark::State& state) {
    RecurrenceRule weekly = *parseRecurrenceRule("FREQ=WEEKLY");
    RecurrenceRule standUp = *parseRecurrenceRule("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR");
    for (auto _ : state) {
        int64_t instances = 0;
        for (int series = 0; series < 400; ++series)
            instances += expand(weekly, wall(2012, 1, 2 + series % 28, 8 + series % 10),
                                wall(2027, 1, 1), wall(2027, 2, 1));
        for (int series = 0; series < 30; ++series)
            instances += expand(standUp, wall(2016, 1, 4, 9), wall(2027, 1, 1), wall(2027, 2, 1));
        benchmark::DoNotOptimize(instances);
    }
}
BENCHMARK(feedIntoJanuary2027);

void dailyForAYear(benchmark::State& state) {
    RecurrenceRule rule = *parseRecurrenceRule("FREQ=DAILY");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            expand(rule, wall(2027, 1, 1, 8), wall(2027, 1, 1), wall(2028, 1, 1)));
}
BENCHMARK(dailyForAYear);

// Rules that can never produce: one the walk finds out at once, one it walks to its step cap.
void neverProduces(benchmark::State& state, const char* text) {
    RecurrenceRule rule = *parseRecurrenceRule(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            expand(rule, wall(2027, 1, 1, 8), wall(2027, 1, 1), wall(2031, 1, 1)));
}
BENCHMARK_CAPTURE(neverProduces, minutelyOnThe30thOfFebruary,
                  "FREQ=MINUTELY;BYMONTHDAY=30;BYMONTH=2");
BENCHMARK_CAPTURE(neverProduces, yearlyPositionPastItsDays,
                  "FREQ=YEARLY;BYMONTH=1;BYDAY=MO;BYSETPOS=6");
BENCHMARK_CAPTURE(neverProduces, hourlyOffItsHours, "FREQ=HOURLY;INTERVAL=24;BYHOUR=5");
BENCHMARK_CAPTURE(neverProduces, hourlyOffItsHoursOnMondays,
                  "FREQ=HOURLY;INTERVAL=23;BYHOUR=5;BYMINUTE=1");

}  // namespace
