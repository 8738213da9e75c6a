// What every source hands the engine: one iCalendar document, given as its text or as a file to
// read, and the account its items belong to.
#pragma once

#include <string>

#include "platform/linux/calendar/objects.h"

struct Document {
    std::string path;  // a file to read; empty when the text is given
    std::string text;  // the document's text, when path is empty
    const EKSourceObject* source;
};
