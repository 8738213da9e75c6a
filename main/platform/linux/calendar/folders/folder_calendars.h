// The calendars of the iCalendar folders, with their accounts.
#pragma once

#include <vector>

#include "platform/linux/calendar/documents.h"
#include "platform/linux/calendar/objects.h"

// By account folder, then calendar folder, in byte order. A folder directly under the root that
// holds .ics files itself (one synced storage, one collection per folder) is a calendar too, and
// comes first among its account's.
std::vector<EKCalendar> folderCalendars();

// The .ics files of those calendars that are folders, in the calendars' order, each calendar's
// in byte order.
std::vector<Document> folderDocuments(const std::vector<EKCalendar>& calendars);
