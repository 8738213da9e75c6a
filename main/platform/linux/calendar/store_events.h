// The store's events, made from the occurrences the engine reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/calendar/ical/occurrences.h"
#include "platform/linux/calendar/store_objects.h"

namespace calendar {

// An address as compared with the account's own: without "mailto:", in lower case.
std::string addressKey(std::string_view address);

// The occurrences as events of the account, added in their order; the occurrences of one event
// share its item. An attendee is the current user when its address is one of the account's.
void addStoreEvents(ical::Occurrences&& read, const EKSourceObject& account, StoreEvents& into);

// What makes the shared text of an item of several occurrences, once the item is made; with none,
// no item has one.
extern std::string (*sharedTextMaker)(EKEvent event);

}  // namespace calendar
