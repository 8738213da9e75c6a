#include "calendar/record.h"

#include <cmath>
#include <string>
#include <utility>

#include "output.h"

// Rounds as std::round does, without it: std::round is the one function the helper would need
// the maths library for at load time.
double epochMillis(double date) {
    double millis = date * 1000.0;
    double whole = std::trunc(millis);  // exact, so the difference below is exact too
    if (std::fabs(millis - whole) >= 0.5) whole += std::copysign(1.0, millis);
    return whole;
}

namespace {

// URL, location and notes, the present ones (empty ones too) joined by line feeds.
void appendEventText(std::string& document, EKEvent event) {
    std::string_view parts[5];
    size_t count = 0;
    for (const auto* part : {&URL(event), &location(event), &notes(event)}) {
        if (!*part) continue;
        if (count) parts[count++] = "\n";
        parts[count++] = **part;
    }
    appendJSONString(document, std::span(parts, count));
}

bool declinedByCurrentUser(EKEvent event) {
    const auto& list = attendees(event);
    if (!list) return false;
    for (EKParticipant participant : *list) {
        if (isCurrentUser(participant) &&
            participantStatus(participant) == EKParticipantStatusDeclined)
            return true;
    }
    return false;
}

}  // namespace

void appendEventRecord(std::string& document, EKEvent event) {
    // The keys sorted, as the helper has always written them.
    document += "{\"declined\":";
    appendJSONBoolean(document, declinedByCurrentUser(event));
    document += ",\"end\":";
    appendJSONNumber(document, epochMillis(endDate(event)));
    document += ",\"id\":";
    std::string start;
    appendJSONNumber(start, epochMillis(startDate(event)));
    const auto& identifier = eventIdentifier(event);
    const std::string_view id[] = {identifier ? std::string_view(*identifier) : "", "@", start};
    appendJSONString(document, id);
    document += ",\"start\":";
    document += start;
    document += ",\"text\":";
    appendEventText(document, event);
    document += ",\"title\":";
    const auto& title = ::title(event);
    appendJSONString(document, title ? std::string_view(*title) : std::string_view());
    document += '}';
}
