// The window of an events query: which occurrences it selects.
#pragma once

namespace ical {

// A half-open span in milliseconds since 1970.
struct Window {
    double startMs;
    double endMs;
};

// Overlap; a zero-length occurrence is selected when it starts inside the window.
bool selects(const Window& window, double startMs, double endMs);

}  // namespace ical
