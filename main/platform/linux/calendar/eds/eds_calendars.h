// The calendars of Evolution Data Server (GNOME Online Accounts, Evolution) and their items, read
// through libecal. Nothing is ever written to EDS.
#pragma once

#include <vector>

#include "platform/linux/calendar/documents.h"
#include "platform/linux/calendar/ical/ical_library.h"
#include "platform/linux/calendar/ical/window.h"
#include "platform/linux/calendar/objects.h"

// The enabled calendars in the registry's order, each with its account; none when EDS is not
// available or does not answer in time.
std::vector<EKCalendar> edsCalendars();

// Every series and single item of the calendars that can have an occurrence in the window, the
// instances that replace some of a series included. A calendar that cannot be opened in time,
// such as a remote one that is offline, gives nothing. Each document holds one UID's VEVENTs of a
// calendar, with the VTIMEZONEs they name.
std::vector<Document> edsItems(const IcalLibrary& ical, const std::vector<EKCalendar>& calendars,
                               const Window& window);
