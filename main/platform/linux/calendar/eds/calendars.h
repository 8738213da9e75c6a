// The calendars of Evolution Data Server (GNOME Online Accounts, Evolution) and their items, read
// over its bus interface. Nothing is ever written to EDS.
#pragma once

#include <vector>

#include "platform/linux/calendar/source.h"

namespace eds {

// The enabled calendars in the registry's order, each with its account; none when EDS is not
// available or does not answer in time.
std::vector<EKCalendar> edsCalendars(const calendar::Source& from, std::vector<std::string>& uids);

// Every series and single item of the calendars that can have an occurrence in the window, each
// series whole (the instances that replace some of it included), as EDS sends them, in documents
// of many UIDs with the VTIMEZONEs their items name. A calendar that does not answer in time,
// such as one EDS stalls on, gives nothing; the others are still read.
std::vector<calendar::SourceText> edsTexts(const std::vector<EKCalendar>& calendars,
                                           const calendar::Source& from,
                                           const std::vector<std::string>& uids,
                                           const ical::Window& window);

}  // namespace eds
