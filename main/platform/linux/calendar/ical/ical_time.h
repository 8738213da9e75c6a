// libical's time values as wall seconds, and the years libical can work in.
#pragma once

#include <cstdint>

#include "platform/linux/calendar/ical/ical_library.h"

// Wall-clock fields as seconds, for comparing wall-clock times.
int64_t wallSeconds(const icaltimetype& wall);

// libical knows zones and walks rules only up to the year 2582. The Gregorian calendar repeats
// itself every 400 years, weekdays and leap days included: a later time is read whole cycles
// earlier and moved on again by as many.
constexpr int lastIcalYear = 2582;
constexpr int cycleYears = 400;
constexpr int64_t cycleSeconds = 146097LL * 86400;

// The fewest whole cycles that bring year to lastIcalYear or before.
int cyclesPastIcalYears(int year);
