/*
 * Turns one parsed VEVENT into an Event that owns all its strings, so the result stays valid after
 * the Document and the text its views point into are gone. eventOf passes the texts through two
 * helpers that differ only in how they treat an empty value, and maps STATUS and PARTSTAT names to
 * enums. No state is kept between calls.
 */
#include "platform/linux/calendar/ical/event.h"

#include "platform/linux/calendar/ical/text/content_lines.h"
#include "platform/linux/calendar/ical/text/utf8.h"

namespace ical {

namespace {

// Keeps a present but empty value as an empty string; only an absent one becomes nullopt.
std::optional<std::string> text(const std::optional<std::string_view>& value) {
    if (!value) return std::nullopt;
    return repairUtf8(*value);
}

// Unlike text(), folds an empty value into absent, so "LOCATION:" with nothing after it reads as
// no location.
std::optional<std::string> part(const std::optional<std::string_view>& value) {
    if (!value || value->empty()) return std::nullopt;
    return repairUtf8(*value);
}

// An unknown name gives none, the same result as a VEVENT without STATUS.
EventStatus eventStatus(std::string_view status) {
    if (sameName(status, "CONFIRMED")) return EventStatus::confirmed;
    if (sameName(status, "TENTATIVE")) return EventStatus::tentative;
    if (sameName(status, "CANCELLED")) return EventStatus::cancelled;
    return EventStatus::none;
}

Participation participation(std::string_view status) {
    if (status.empty() || sameName(status, "NEEDS-ACTION")) return Participation::needsAction;
    if (sameName(status, "ACCEPTED")) return Participation::accepted;
    if (sameName(status, "DECLINED")) return Participation::declined;
    if (sameName(status, "TENTATIVE")) return Participation::tentative;
    if (sameName(status, "DELEGATED")) return Participation::delegated;
    if (sameName(status, "COMPLETED")) return Participation::completed;
    if (sameName(status, "IN-PROCESS")) return Participation::inProcess;
    return Participation::other;
}

}  // namespace

Event eventOf(const Vevent& vevent) {
    Event event;
    event.identifier = text(vevent.uid);
    event.title = text(vevent.summary);
    event.location = part(vevent.location);
    event.notes = part(vevent.description);
    event.url = part(vevent.url);
    // An override without DTSTART starts at its RECURRENCE-ID.
    const std::optional<TimeValue>& start = vevent.start ? vevent.start : vevent.recurrenceId;
    // False as well when the VEVENT has neither start nor RECURRENCE-ID.
    event.allDay = start && start->isDate;
    if (vevent.status) event.status = eventStatus(*vevent.status);
    if (!vevent.attendees.empty()) {
        // The optional must hold a list before reserve and push_back may reach into it.
        event.participants.emplace();
        event.participants->reserve(vevent.attendees.size());
        for (const Attendee& attendee : vevent.attendees)
            event.participants->push_back(
                {std::string(attendee.address), participation(attendee.partstat)});
    }
    return event;
}

}  // namespace ical
