// KDE's calendars: the collections of events in Akonadi's database, each with the items Akonadi
// has cached for it. Nothing of Akonadi's is ever written, locked or started.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/calendar/source.h"

namespace akonadi {

// One calendar's item payloads, each a whole VCALENDAR, in Akonadi's order.
using Payloads = std::vector<std::string>;

// Whether Akonadi's database is there: its SQLite file can be read, or its MySQL server's socket
// is there.
bool akonadiPresent();

// The calendars of every resource but the contacts' birthdays, resource by resource, each
// resource an account: CalDAV for a DAV groupware or Google resource, Exchange for an EWS one,
// Local for the others (iCal files and folders). Each with its items added to places (its
// location is its index there), read from one state of the database.
std::vector<EKCalendar> akonadiCalendars(const calendar::Source& from,
                                         std::vector<Payloads>& places);

// The documents of the calendars' items; the payloads are handed over, not copied.
std::vector<calendar::SourceText> akonadiTexts(const std::vector<EKCalendar>& calendars,
                                               const calendar::Source& from,
                                               std::vector<Payloads>& places);

}  // namespace akonadi
