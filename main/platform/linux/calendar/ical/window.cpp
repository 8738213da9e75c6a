/*
 * Turns a query's dates from seconds into a millisecond window, tests occurrences against it and
 * puts them in order.
 */
#include "platform/linux/calendar/ical/window.h"

#include <algorithm>
#include <cmath>

#include "platform/linux/calendar/ical/limits.h"

std::optional<Window> windowOf(EKPredicate predicate) {
    double startMs = predicate.startDate * 1000.0;
    double endMs = predicate.endDate * 1000.0;
    // Written as a negation so that a NaN end is refused too; an infinite end passes and is cut
    // below.
    if (!std::isfinite(startMs) || !(endMs > startMs)) return std::nullopt;
    return Window{startMs, std::min(endMs, startMs + longestWindowDays * 86400 * 1000.0)};
}

bool selects(const Window& window, double startMs, double endMs) {
    // The overlap test would miss a zero-length occurrence exactly at the window's start, since
    // its end is not after it.
    if (startMs == endMs) return startMs >= window.startMs && startMs < window.endMs;
    return startMs < window.endMs && endMs > window.startMs;
}

void sortOccurrences(std::vector<EKEventObject>& occurrences) {
    static const std::string none;
    std::stable_sort(occurrences.begin(), occurrences.end(),
                     [](const EKEventObject& a, const EKEventObject& b) {
                         if (a.start != b.start) return a.start < b.start;
                         if (a.end != b.end) return a.end < b.end;
                         // A missing identifier compares as an empty string.
                         const auto& x = a.item->identifier;
                         const auto& y = b.item->identifier;
                         return (x ? *x : none) < (y ? *y : none);
                     });
}
