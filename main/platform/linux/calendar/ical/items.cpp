#include "platform/linux/calendar/ical/items.h"

#include <algorithm>
#include <cctype>

#include "platform/linux/calendar/ical/utf8.h"

namespace {

using Getter = const char* (*)(const icalproperty*);

// libical drops a property with an empty value and leaves a parse error naming it in its place.
bool presentButEmpty(const IcalLibrary& ical, icalcomponent* event, std::string_view name) {
    std::string message = "No value for " + std::string(name) + " property.";
    for (icalproperty* error = ical.firstProperty(event, ICAL_XLICERROR_PROPERTY); error;
         error = ical.nextProperty(event, ICAL_XLICERROR_PROPERTY)) {
        const char* text = ical.parseError(error);
        if (text && std::string_view(text).starts_with(message)) return true;
    }
    return false;
}

std::optional<std::string> textOf(const IcalLibrary& ical, icalcomponent* event,
                                  icalproperty_kind kind, std::string_view name, Getter get) {
    icalproperty* property = ical.firstProperty(event, kind);
    if (!property) {
        if (presentButEmpty(ical, event, name)) return "";
        return std::nullopt;
    }
    const char* value = get(property);
    return repairUtf8(value ? value : "");
}

long eventStatus(icalproperty_status status) {
    switch (status) {
        case ICAL_STATUS_CONFIRMED:
            return EKEventStatusConfirmed;
        case ICAL_STATUS_TENTATIVE:
            return EKEventStatusTentative;
        case ICAL_STATUS_CANCELLED:
            return EKEventStatusCanceled;
        default:
            return EKEventStatusNone;
    }
}

long participantStatus(icalparameter_partstat status) {
    switch (status) {
        case ICAL_PARTSTAT_NEEDSACTION:
            return EKParticipantStatusPending;
        case ICAL_PARTSTAT_ACCEPTED:
            return EKParticipantStatusAccepted;
        case ICAL_PARTSTAT_DECLINED:
            return EKParticipantStatusDeclined;
        case ICAL_PARTSTAT_TENTATIVE:
            return EKParticipantStatusTentative;
        case ICAL_PARTSTAT_DELEGATED:
            return EKParticipantStatusDelegated;
        case ICAL_PARTSTAT_COMPLETED:
            return EKParticipantStatusCompleted;
        case ICAL_PARTSTAT_INPROCESS:
            return EKParticipantStatusInProcess;
        default:
            return EKParticipantStatusUnknown;
    }
}

EKParticipantObject participant(const IcalLibrary& ical, icalproperty* attendee,
                                const EKSourceObject& source) {
    const char* address = ical.attendee(attendee);
    bool currentUser = address && source.addresses.count(addressKey(address));
    // A missing PARTSTAT means NEEDS-ACTION.
    icalparameter* partstat = ical.firstParameter(attendee, ICAL_PARTSTAT_PARAMETER);
    long status =
        partstat ? participantStatus(ical.partstat(partstat)) : EKParticipantStatusPending;
    return {currentUser, status};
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

std::shared_ptr<const EventItem> readItem(const IcalLibrary& ical, icalcomponent* event,
                                          const EKSourceObject& source) {
    auto item = std::make_shared<EventItem>();
    item->identifier = textOf(ical, event, ICAL_UID_PROPERTY, "UID", ical.uid);
    item->title = textOf(ical, event, ICAL_SUMMARY_PROPERTY, "SUMMARY", ical.summary);
    item->location = textOf(ical, event, ICAL_LOCATION_PROPERTY, "LOCATION", ical.location);
    item->notes = textOf(ical, event, ICAL_DESCRIPTION_PROPERTY, "DESCRIPTION", ical.description);
    item->url = textOf(ical, event, ICAL_URL_PROPERTY, "URL", ical.url);
    if (icalproperty* start = ical.firstProperty(event, ICAL_DTSTART_PROPERTY))
        item->allDay = ical.dtstart(start).is_date;
    if (icalproperty* status = ical.firstProperty(event, ICAL_STATUS_PROPERTY))
        item->status = eventStatus(ical.status(status));
    for (icalproperty* attendee = ical.firstProperty(event, ICAL_ATTENDEE_PROPERTY); attendee;
         attendee = ical.nextProperty(event, ICAL_ATTENDEE_PROPERTY)) {
        if (!item->attendees) item->attendees.emplace();
        item->attendees->push_back(participant(ical, attendee, source));
    }
    if (item->attendees) {
        item->participants.emplace();
        for (const EKParticipantObject& attendee : *item->attendees)
            item->participants->push_back(&attendee);
    }
    return item;
}
