// What every source hands the engine: one iCalendar document, given as its text or as a file to
// read, and the account its items belong to.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "platform/linux/calendar/objects.h"

// An open folder whose files are opened by name, which spares the kernel walking the whole path
// of each and keeps every file of a listing in the folder that was listed.
struct OpenFolder {
    int descriptor;
    explicit OpenFolder(int descriptor) : descriptor(descriptor) {}
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() { close(descriptor); }
};

struct Document {
    std::string path;  // a file to read, by name in folder; empty when the text is given
    std::string text;  // the document's text, when path is empty
    const EKSourceObject* source;
    std::shared_ptr<const OpenFolder> folder = nullptr;
};
