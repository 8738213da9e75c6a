// The window rules of an events query: which occurrences it selects, and in which order.
#pragma once

#include <optional>
#include <vector>

#include "platform/linux/calendar/objects.h"

// A half-open span in milliseconds since 1970.
struct Window {
    double startMs;
    double endMs;
};

// The window of a predicate: none when its start is not finite or its end is not after its start;
// cut to its first four years.
std::optional<Window> windowOf(EKPredicate predicate);

// Overlap; a zero-length occurrence is selected when it starts inside the window.
bool selects(const Window& window, double startMs, double endMs);

// By start, then end, then identifier; equal ones keep their order.
void sortOccurrences(std::vector<EKEventObject>& occurrences);
