// The properties of one VEVENT as the store hands them out.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/calendar/ical/document.h"
#include "platform/linux/calendar/objects.h"

// An address as compared with the account's own: without "mailto:", in lower case.
std::string addressKey(std::string_view address);

// Texts made valid UTF-8; an empty URL, LOCATION or DESCRIPTION is none, an empty SUMMARY empty
// text.
std::shared_ptr<const EventItem> readItem(const Vevent& event, const EKSourceObject& source);
