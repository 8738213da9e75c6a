#include "platform/linux/calendar/selection.h"

#include <algorithm>
#include <cmath>

#include "platform/linux/calendar/limits.h"

namespace calendar {

std::optional<ical::Window> windowOf(EKPredicate predicate) {
    double startMs = predicate.startDate * 1000.0;
    double endMs = predicate.endDate * 1000.0;
    if (!std::isfinite(startMs) || !(endMs > startMs)) return std::nullopt;
    return ical::Window{startMs, std::min(endMs, startMs + longestWindowDays * 86400 * 1000.0)};
}

void sortOccurrences(std::vector<EKEventObject>& occurrences) {
    static const std::string none;
    std::stable_sort(occurrences.begin(), occurrences.end(),
                     [](const EKEventObject& a, const EKEventObject& b) {
                         if (a.start != b.start) return a.start < b.start;
                         if (a.end != b.end) return a.end < b.end;
                         const auto& x = a.item->identifier;
                         const auto& y = b.item->identifier;
                         return (x ? *x : none) < (y ? *y : none);
                     });
}

}  // namespace calendar
