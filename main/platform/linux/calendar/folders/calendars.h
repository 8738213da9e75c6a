// The calendars of the iCalendar folders, with their accounts.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/calendar/source.h"

namespace folders {

// By account folder, then calendar folder, in byte order, each with its folder added to folders
// (its location is its index there). A folder directly under the root that holds .ics files
// itself (one synced storage, one collection per folder) is a calendar too, and comes first
// among its account's.
std::vector<EKCalendar> folderCalendars(const calendar::Source& from,
                                        std::vector<std::string>& folders);

// The .ics files of the calendars from that source, in the calendars' order, each calendar's in
// byte order.
std::vector<calendar::SourceText> folderTexts(const std::vector<EKCalendar>& calendars,
                                              const calendar::Source& from,
                                              const std::vector<std::string>& folders);

}  // namespace folders
