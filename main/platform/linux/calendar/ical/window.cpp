/*
 * Tests an occurrence against the window; zero length has its own case, since the overlap test
 * would miss one exactly at startMs.
 */
#include "platform/linux/calendar/ical/window.h"

namespace ical {

bool selects(const Window& window, double startMs, double endMs) {
    if (startMs == endMs) return startMs >= window.startMs && startMs < window.endMs;
    return startMs < window.endMs && endMs > window.startMs;
}

}  // namespace ical
