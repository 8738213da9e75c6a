/*
 * Turns one parsed VEVENT into a shared, read-only item. Texts go through UTF-8 repair, and a
 * status word that matches no known name becomes a none or unknown value instead of failing the
 * item. Each attendee's address is reduced to a key and looked up in the source's address set,
 * which tells whether the attendee is the account's own.
 */
#include "platform/linux/calendar/ical/items.h"

#include <cctype>

#include "platform/linux/calendar/ical/content_lines.h"
#include "platform/linux/calendar/ical/utf8.h"

namespace {

std::optional<std::string> text(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return repairUtf8(*value);
}

std::optional<std::string> part(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    return repairUtf8(*value);
}

long eventStatus(std::string_view status) {
    if (sameName(status, "CONFIRMED")) return EKEventStatusConfirmed;
    if (sameName(status, "TENTATIVE")) return EKEventStatusTentative;
    if (sameName(status, "CANCELLED")) return EKEventStatusCanceled;
    return EKEventStatusNone;
}

long participantStatus(std::string_view status) {
    // A missing PARTSTAT means NEEDS-ACTION.
    if (status.empty() || sameName(status, "NEEDS-ACTION")) return EKParticipantStatusPending;
    if (sameName(status, "ACCEPTED")) return EKParticipantStatusAccepted;
    if (sameName(status, "DECLINED")) return EKParticipantStatusDeclined;
    if (sameName(status, "TENTATIVE")) return EKParticipantStatusTentative;
    if (sameName(status, "DELEGATED")) return EKParticipantStatusDelegated;
    if (sameName(status, "COMPLETED")) return EKParticipantStatusCompleted;
    if (sameName(status, "IN-PROCESS")) return EKParticipantStatusInProcess;
    return EKParticipantStatusUnknown;
}

}  // namespace

std::string addressKey(std::string_view address) {
    while (!address.empty() && std::isspace(static_cast<unsigned char>(address.front())))
        address.remove_prefix(1);
    while (!address.empty() && std::isspace(static_cast<unsigned char>(address.back())))
        address.remove_suffix(1);
    std::string key(address);
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key.starts_with("mailto:")) key.erase(0, 7);
    return key;
}

std::shared_ptr<const EventItem> readItem(const Vevent& event, const EKSourceObject& source) {
    auto item = std::make_shared<EventItem>();
    item->identifier = text(event.uid);
    item->title = text(event.summary);
    item->location = part(event.location);
    item->notes = part(event.description);
    item->url = part(event.url);
    // An override without DTSTART starts at its RECURRENCE-ID.
    const std::optional<TimeValue>& start = event.start ? event.start : event.recurrenceId;
    // With neither time the item is not all-day.
    item->allDay = start && start->isDate;
    if (event.status) item->status = eventStatus(*event.status);
    // Without attendees both lists stay unset, not empty.
    if (!event.attendees.empty()) {
        item->attendees.emplace();
        for (const Attendee& attendee : event.attendees)
            item->attendees->push_back({source.addresses.count(addressKey(attendee.address)) > 0,
                                        participantStatus(attendee.partstat)});
        // These pointers aim into the item's own attendees, so they are taken only once that list
        // is complete: adding to it later could move its elements and leave them dangling.
        item->participants.emplace();
        for (const EKParticipantObject& attendee : *item->attendees)
            item->participants->push_back(&attendee);
    }
    return item;
}
