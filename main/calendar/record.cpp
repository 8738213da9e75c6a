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
std::string eventText(EKEvent event) {
    std::string text;
    bool first = true;
    for (const auto& part : {URL(event), location(event), notes(event)}) {
        if (!part) continue;
        if (!first) text += '\n';
        text += *part;
        first = false;
    }
    return text;
}

bool declinedByCurrentUser(EKEvent event) {
    auto list = attendees(event);
    if (!list) return false;
    for (EKParticipant participant : *list) {
        if (isCurrentUser(participant) &&
            participantStatus(participant) == EKParticipantStatusDeclined)
            return true;
    }
    return false;
}

}  // namespace

nlohmann::json eventRecord(EKEvent event) {
    nlohmann::json start = jsonNumber(epochMillis(startDate(event)));
    // Key by key: a braced list would first build every pair as an array of its own.
    nlohmann::json record = nlohmann::json::object();
    record["id"] = eventIdentifier(event).value_or("") + "@" + start.dump();
    record["title"] = title(event).value_or("");
    record["start"] = std::move(start);
    record["end"] = jsonNumber(epochMillis(endDate(event)));
    record["text"] = eventText(event);
    record["declined"] = declinedByCurrentUser(event);
    return record;
}
