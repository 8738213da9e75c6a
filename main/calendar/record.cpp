#include "calendar/record.h"

#include <cmath>
#include <string>
#include <string_view>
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

bool listed(EKEvent event) {
    return !isAllDay(event) && status(event) != EKEventStatusCanceled;
}

// The record, with end and start written where the occurrence's dates go.
void appendRecord(std::string& document, EKEvent event, std::string_view end,
                  std::string_view start) {
    // The keys sorted, as the helper has always written them.
    document += "{\"declined\":";
    appendJSONBoolean(document, declinedByCurrentUser(event));
    document += ",\"end\":";
    document += end;
    document += ",\"id\":";
    const auto& identifier = eventIdentifier(event);
    appendJSONString(document, identifier ? std::string_view(*identifier) : "");
    document.back() = '@';  // the identifier's closing quote comes after the start
    document += start;
    document += "\",\"start\":";
    document += start;
    document += ",\"text\":";
    appendEventText(document, event);
    document += ",\"title\":";
    const auto& title = ::title(event);
    appendJSONString(document, title ? std::string_view(*title) : std::string_view());
    document += '}';
}

std::string millis(double date) {
    std::string text;
    appendJSONNumber(text, epochMillis(date));
    return text;
}

}  // namespace

// The record with a NUL byte where each of the dates goes: escaped JSON never holds one. It is
// made in the thread's own buffer and copied at its size, since it is kept as long as the event.
std::string sharedRecordText(EKEvent event) {
    thread_local std::string text;
    text.clear();
    if (listed(event))
        appendRecord(text, event, std::string_view("\0", 1), std::string_view("\0", 1));
    return text;
}

bool appendEventRecord(std::string& document, EKEvent event, const std::string* shared) {
    if (!shared) {
        if (!listed(event)) return false;
        appendRecord(document, event, millis(endDate(event)), millis(startDate(event)));
        return true;
    }
    if (shared->empty()) return false;
    std::string end = millis(endDate(event)), start = millis(startDate(event));
    size_t from = 0;
    for (const std::string* date : {&end, &start, &start}) {
        size_t at = shared->find('\0', from);
        document.append(*shared, from, at - from);
        document += *date;
        from = at + 1;
    }
    document.append(*shared, from);
    return true;
}
