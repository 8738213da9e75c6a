/*
 * Sets a deadline one second ahead on the calling thread's processor-time clock and tests it
 * later, so both calls must come from the same thread.
 */
#include "platform/linux/calendar/ical/budget.h"

namespace {

timespec threadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now;
}

}  // namespace

FileBudget startFileBudget() {
    timespec end = threadTime();
    end.tv_sec += 1;
    return {end};
}

bool spent(const FileBudget& budget) {
    timespec now = threadTime();
    return now.tv_sec > budget.end.tv_sec ||
           (now.tv_sec == budget.end.tv_sec && now.tv_nsec >= budget.end.tv_nsec);
}
