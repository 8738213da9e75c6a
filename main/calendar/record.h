// One calendar event as the record the read document lists.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/eventkit.h"

// Seconds since 1970 to whole milliseconds, halfway cases away from zero.
double epochMillis(double date);

// The six-key record: id, title, start, end, text, declined.
nlohmann::json eventRecord(EKEvent event);
