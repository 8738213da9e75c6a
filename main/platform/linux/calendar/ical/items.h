// The properties of one VEVENT as the store hands them out.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/calendar/ical/ical_library.h"
#include "platform/linux/calendar/objects.h"

// An address as compared with the account's own: without "mailto:", in lower case.
std::string addressKey(std::string_view address);

std::shared_ptr<const EventItem> readItem(const IcalLibrary& ical, icalcomponent* event,
                                          const EKSourceObject& source);
