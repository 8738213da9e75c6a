// The calendar store interface's operations on events and their attendees, which the engine makes.
#include "platform/eventkit.h"
#include "platform/linux/calendar/objects.h"

const std::optional<std::string>& eventIdentifier(EKEvent event) {
    return event->item->identifier;
}
const std::optional<std::string>& title(EKEvent event) {
    return event->item->title;
}
// An empty LOCATION, like an empty description or URL, was already turned into no value by
// readItem, while an empty title stays an empty string.
const std::optional<std::string>& location(EKEvent event) {
    return event->item->location;
}
const std::optional<std::string>& notes(EKEvent event) {
    return event->item->notes;
}
const std::optional<std::string>& URL(EKEvent event) {
    return event->item->url;
}
// The times come from the event itself and everything else from its item.
double startDate(EKEvent event) {
    return event->start;
}
double endDate(EKEvent event) {
    return event->end;
}
bool isAllDay(EKEvent event) {
    return event->item->allDay;
}
long status(EKEvent event) {
    return event->item->status;
}
// The pointers lead into the item's own attendee list, so they hold only while the item lives. An
// item without attendees gives no value, not an empty list.
const std::optional<std::vector<EKParticipant>>& attendees(EKEvent event) {
    return event->item->participants;
}

bool isCurrentUser(EKParticipant participant) {
    return participant->currentUser;
}
long participantStatus(EKParticipant participant) {
    return participant->status;
}
