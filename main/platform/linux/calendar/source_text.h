// What every source hands the reader threads: one iCalendar text, given as its bytes or as a file
// to read, and the account its items belong to.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/calendar/store_objects.h"

namespace calendar {

// An open folder whose files are opened by name, which spares the kernel walking the whole path
// of each and keeps every file of a listing in the folder that was listed.
struct OpenFolder {
    int descriptor;
    std::string path;
    uint64_t order;  // how many folders were opened before this one
    OpenFolder(int descriptor, std::string path)
        : descriptor(descriptor), path(std::move(path)), order(opened++) {}
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() { close(descriptor); }
    static inline std::atomic<uint64_t> opened = 0;
};

struct SourceText {
    std::string path;  // a file to read, by name in folder; empty when the text is given
    std::string text;  // the text, when path is empty
    const EKSourceObject* account;
    std::shared_ptr<const OpenFolder> folder = nullptr;
    std::string label = {};  // where a given text comes from, for the diagnostics
};

}  // namespace calendar
