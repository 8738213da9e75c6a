// One calendar event as the record the read document lists.
#pragma once

#include <string>

#include "platform/eventkit.h"

// Seconds since 1970 to whole milliseconds, halfway cases away from zero.
double epochMillis(double date);

// What every occurrence's record of an event shares, made once for the event (the store's
// shared text maker): empty for an event read does not list, all-day or cancelled.
std::string sharedRecordText(EKEvent event);

// Appends the six-key record (id, title, start, end, text, declined) of an event read lists, from
// its shared text (sharedText(event)) where the store made one, and its dates; false, with
// nothing appended, for one it does not list.
bool appendEventRecord(std::string& document, EKEvent event, const std::string* shared);
