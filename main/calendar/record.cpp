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

// The record around an occurrence's dates, in three parts: before its end, from the end to its
// start in the identifier, and after its start there. Escaped JSON never holds a NUL byte, so
// NUL bytes part them.
std::string sharedRecordText(EKEvent event) {
    if (isAllDay(event) || status(event) == EKEventStatusCanceled) return {};
    // The keys sorted, as the helper has always written them.
    std::string text = "{\"declined\":";
    appendJSONBoolean(text, declinedByCurrentUser(event));
    text += ",\"end\":";
    text += '\0';
    text += ",\"id\":";
    const auto& identifier = eventIdentifier(event);
    appendJSONString(text, identifier ? std::string_view(*identifier) : "");
    text.back() = '@';  // the identifier's closing quote comes after the start
    text += '\0';
    text += ",\"text\":";
    appendEventText(text, event);
    text += ",\"title\":";
    const auto& title = ::title(event);
    appendJSONString(text, title ? std::string_view(*title) : std::string_view());
    text += '}';
    return text;
}

bool appendEventRecord(std::string& document, EKEvent event) {
    std::string_view shared = sharedText(event);
    if (shared.empty()) return false;
    size_t end = shared.find('\0'), start = shared.find('\0', end + 1);
    document += shared.substr(0, end);
    appendJSONNumber(document, epochMillis(endDate(event)));
    document += shared.substr(end + 1, start - end - 1);
    std::string startMillis;
    appendJSONNumber(startMillis, epochMillis(startDate(event)));
    document += startMillis;
    document += "\",\"start\":";
    document += startMillis;
    document += shared.substr(start + 1);
    return true;
}
