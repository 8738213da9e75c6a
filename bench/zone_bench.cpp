// The engine's zones: local-to-UTC conversions in the listed changes and past them, and the
// compilation of VTIMEZONEs, distinct and shared.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/zones/zone.h"

using namespace ical;

namespace {

int64_t wall(int64_t year, int month, int day, int hour) {
    return wallSeconds({{year, month, day}, hour, 0, 0});
}

// A zone like Berlin's, its offsets n seconds off, as a calendar's VTIMEZONE writes it.
std::vector<Observance> berlinLike(int64_t n) {
    int32_t winter = 3600 + int32_t(n % 36000), summer = winter + 3600;
    int64_t days = n / 36000;  // beyond 36,000 definitions, the onsets move too
    return {Observance{wall(1970, 3, 29, 2) - days * secondsPerDay,
                       winter,
                       summer,
                       {"FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"},
                       {}},
            Observance{wall(1970, 10, 25, 3) - days * secondsPerDay,
                       summer,
                       winter,
                       {"FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"},
                       {}}};
}

// Conversions of a year's hours, one at a time, from a year on.
void convertHours(benchmark::State& state, const Zone& zone, int64_t year) {
    int64_t first = wall(year, 1, 1, 0), hour = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(utcFromWall(zone, first + hour * 3600));
        hour = (hour + 7) % 8760;
    }
}

void UtcFromWallListed(benchmark::State& state) {
    convertHours(state, *databaseZone("Europe/Berlin"), 2027);
}

void UtcFromWallPastTheFile(benchmark::State& state) {
    convertHours(state, *databaseZone("Europe/Berlin"), 2500);
}

void UtcFromWallVtimezone(benchmark::State& state) {
    convertHours(state, *compileVtimezone(berlinLike(0)), 2027);
}

void OffsetAtUtcVtimezone(benchmark::State& state) {
    std::shared_ptr<const Zone> zone = compileVtimezone(berlinLike(0));
    int64_t first = wall(2027, 1, 1, 0), hour = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(offsetAtUtc(*zone, first + hour * 3600));
        hour = (hour + 7) % 8760;
    }
}

// 10,000 definitions that no file shares, new ones each round.
void CompileDistinctVtimezones(benchmark::State& state) {
    int64_t n = 1;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            benchmark::DoNotOptimize(compileVtimezone(berlinLike(n++)));
    }
}

// 10,000 files' copies of one definition.
void CompileSharedVtimezone(benchmark::State& state) {
    std::vector<Observance> observances = berlinLike(0);
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            benchmark::DoNotOptimize(compileVtimezone(observances));
    }
}

}  // namespace

BENCHMARK(UtcFromWallListed);
BENCHMARK(UtcFromWallPastTheFile);
BENCHMARK(UtcFromWallVtimezone);
BENCHMARK(OffsetAtUtcVtimezone);
BENCHMARK(CompileDistinctVtimezones)->Unit(benchmark::kMillisecond);
BENCHMARK(CompileSharedVtimezone)->Unit(benchmark::kMillisecond);
