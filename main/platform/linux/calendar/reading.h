// Documents read on reader threads: as many as the machine and the process's limits afford.
#pragma once

#include <vector>

#include "platform/linux/calendar/documents.h"
#include "platform/linux/calendar/ical/window.h"
#include "platform/linux/calendar/objects.h"

// The occurrences of every document that the window selects, document by document in their
// order, each document's in its own order. A document whose file cannot be read, is over the
// cap, or needs memory that cannot be had gives nothing; the rest are still read.
std::vector<EKEventObject> readDocuments(const std::vector<Document>& documents,
                                         const Window& window);
