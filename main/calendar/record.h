// One calendar event as the record the read document lists.
#pragma once

#include <string>

#include "platform/eventkit.h"

// Seconds since 1970 to whole milliseconds, halfway cases away from zero.
double epochMillis(double date);

// Appends the six-key record: id, title, start, end, text, declined.
void appendEventRecord(std::string& document, EKEvent event);
