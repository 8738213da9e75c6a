#include "platform/linux/calendar/store_events.h"

#include "platform/linux/calendar/ical/text/text.h"

namespace calendar {

namespace {

long statusOf(ical::EventStatus status) {
    switch (status) {
        case ical::EventStatus::confirmed:
            return EKEventStatusConfirmed;
        case ical::EventStatus::tentative:
            return EKEventStatusTentative;
        case ical::EventStatus::cancelled:
            return EKEventStatusCanceled;
        case ical::EventStatus::none:
            break;
    }
    return EKEventStatusNone;
}

long statusOf(ical::Participation status) {
    switch (status) {
        case ical::Participation::needsAction:
            return EKParticipantStatusPending;
        case ical::Participation::accepted:
            return EKParticipantStatusAccepted;
        case ical::Participation::declined:
            return EKParticipantStatusDeclined;
        case ical::Participation::tentative:
            return EKParticipantStatusTentative;
        case ical::Participation::delegated:
            return EKParticipantStatusDelegated;
        case ical::Participation::completed:
            return EKParticipantStatusCompleted;
        case ical::Participation::inProcess:
            return EKParticipantStatusInProcess;
        case ical::Participation::other:
            break;
    }
    return EKParticipantStatusUnknown;
}

void setAddressKey(std::string& key, std::string_view address) {
    key = ical::trimmed(address);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (key.starts_with("mailto:")) key.erase(0, 7);
}

// Whether the address is one of the account's: its key is made in the thread's own buffer, since
// most addresses are too long for a string to hold without memory of its own.
bool isOwnAddress(const EKSourceObject& account, std::string_view address) {
    if (account.addresses.empty()) return false;
    thread_local std::string key;
    setAddressKey(key, address);
    return account.addresses.contains(key);
}

// Made in place: its participants point at its own attendees. The shared text is made now only
// for an item of several occurrences: memory for one text per item would follow the number of
// items, where the time it saves is the repeats'.
void makeItem(EventItem& item, ical::Event&& event, const EKSourceObject& account,
              bool severalOccurrences) {
    item.identifier = std::move(event.identifier);
    item.title = std::move(event.title);
    item.location = std::move(event.location);
    item.notes = std::move(event.notes);
    item.url = std::move(event.url);
    item.allDay = event.allDay;
    item.status = statusOf(event.status);
    if (event.participants) {
        item.attendees.emplace();
        item.attendees->reserve(event.participants->size());
        for (const ical::Participant& participant : *event.participants)
            item.attendees->push_back(
                {isOwnAddress(account, participant.address), statusOf(participant.status)});
        item.participants.emplace();
        item.participants->reserve(item.attendees->size());
        for (const EKParticipantObject& attendee : *item.attendees)
            item.participants->push_back(&attendee);
    }
    if (sharedTextMaker && severalOccurrences) {
        const EKEventObject any{&item, 0, 0};
        item.sharedText = sharedTextMaker(&any);
    }
}

}  // namespace

std::string (*sharedTextMaker)(EKEvent event) = nullptr;

std::string addressKey(std::string_view address) {
    std::string key;
    setAddressKey(key, address);
    return key;
}

void addStoreEvents(ical::Occurrences&& read, const EKSourceObject& account, StoreEvents& into) {
    if (read.list.empty()) return;
    std::vector<EventItem>& items = into.items.emplace_back(read.events.size());
    thread_local std::vector<uint32_t> occurrences;  // each item's count; kept from text to text
    occurrences.assign(items.size(), 0);
    for (const ical::Occurrence& occurrence : read.list)
        ++occurrences[occurrence.event];
    for (size_t i = 0; i < items.size(); ++i)
        makeItem(items[i], std::move(read.events[i]), account, occurrences[i] > 1);
    into.events.reserve(into.events.size() + read.list.size());
    for (const ical::Occurrence& occurrence : read.list)
        into.events.push_back(
            {&items[occurrence.event], double(occurrence.start), double(occurrence.end)});
}

}  // namespace calendar
