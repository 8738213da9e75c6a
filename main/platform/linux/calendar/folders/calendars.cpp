/*
 * Finds calendars in a tree of account folders and prepares the list of their .ics files for
 * reading. folderCalendars walks the tree and records each calendar's folder in a list, with its
 * index kept in the calendar. folderTexts later needs that same list to get from calendars back to
 * folders. It names the files and the open folder they belong to, but does not read their
 * contents.
 */
#include "platform/linux/calendar/folders/calendars.h"

#include <fcntl.h>

#include <algorithm>
#include <memory>

#include "platform/linux/calendar/folders/folders.h"
#include "platform/linux/calendar/folders/limits.h"
#include "platform/linux/calendar/ical/file.h"
#include "platform/linux/calendar/ical/text/text.h"
#include "platform/linux/calendar/ical/text/utf8.h"
#include "platform/linux/calendar/reader_threads.h"
#include "platform/linux/calendar/store_events.h"
#include "platform/linux/diagnostics.h"

namespace folders {

namespace {

using ical::readFileStart;
using ical::repairUtf8;

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

// No type file and an unknown word differ: the first gives CalDAV, the second local. Case and
// surrounding blanks do not matter.
long sourceTypeNamed(const std::optional<std::string>& file) {
    if (!file) return EKSourceTypeCalDAV;  // vdir folders are normally synced from a server
    std::string word = ical::lowercase(ical::trimmed(*file));
    if (word == "caldav") return EKSourceTypeCalDAV;
    if (word == "exchange") return EKSourceTypeExchange;
    if (word == "mobileme") return EKSourceTypeMobileMe;
    if (word == "subscribed") return EKSourceTypeSubscribed;
    if (word == "birthdays") return EKSourceTypeBirthdays;
    return EKSourceTypeLocal;
}

const EKSourceObject* readSource(const std::string& folder, const std::string& name) {
    auto* source = new EKSourceObject;
    if (auto displayName = readFileStart(folder + "/displayname", titleCap))
        source->title = repairUtf8(firstLine(*displayName));
    // Reached with an empty title when the displayname file is missing or its first line is blank;
    // the folder's name then serves.
    if (source->title.empty()) source->title = repairUtf8(name);
    source->type = sourceTypeNamed(readFileStart(folder + "/type", typeCap));
    // One byte more than the cap is asked for, so that a file of exactly the cap can be told from
    // a longer one.
    if (auto addresses = readFileStart(folder + "/addresses", addressesCap + 1)) {
        // A file over the cap keeps its first whole lines.
        if (addresses->size() > addressesCap) addresses->erase(addresses->rfind('\n') + 1);
        size_t begin = 0;
        while (begin < addresses->size()) {
            size_t end = std::min(addresses->find('\n', begin), addresses->size());
            std::string key =
                calendar::addressKey(std::string_view(*addresses).substr(begin, end - begin));
            if (!key.empty()) source->addresses.insert(std::move(key));
            begin = end + 1;
        }
    }
    return source;
}

// Each folder opened here, on the calling thread, so that its descriptor is in the table the
// reader threads copy; none where no descriptor is left (its files are opened by their whole
// path).
std::vector<std::shared_ptr<const calendar::OpenFolder>> openFolders(
    const std::vector<std::string>& paths) {
    std::vector<std::shared_ptr<const calendar::OpenFolder>> opened;
    for (const std::string& path : paths) {
        int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        // A folder that cannot be opened still gets a null entry, which keeps this list in step
        // with the paths.
        opened.push_back(descriptor < 0
                             ? nullptr
                             : std::make_shared<const calendar::OpenFolder>(descriptor, path));
    }
    return opened;
}

// The .ics files of each folder, in byte order. Listing and sorting a large calendar's names
// takes about as long as reading its files: the folders are listed side by side.
std::vector<std::vector<std::string>> itemFileNames(const std::vector<std::string>& paths) {
    std::vector<std::vector<std::string>> names(paths.size());
    // The list has its full size beforehand and each task writes its own element, so the threads
    // need no lock.
    calendar::onReaderThreads(paths.size(), [&](size_t i) {
        names[i] = folderEntries(paths[i], false);
        std::erase_if(names[i], [](const std::string& name) { return !name.ends_with(".ics"); });
    });
    return names;
}

bool holdsItemFiles(const std::string& folder) {
    std::vector<std::string> files = folderEntries(folder, false);
    return std::any_of(files.begin(), files.end(),
                       [](const std::string& name) { return name.ends_with(".ics"); });
}

}  // namespace

std::vector<EKCalendar> folderCalendars(const calendar::Source& from,
                                        std::vector<std::string>& folders) {
    std::vector<EKCalendar> calendars;
    auto add = [&](const EKSourceObject* account, std::string folder) {
        // The index is taken before the folder is appended, so it is the place the folder is about
        // to get.
        calendars.push_back(new EKCalendarObject{account, &from, folders.size()});
        folders.push_back(std::move(folder));
    };
    std::string root = storeRoot();
    for (const std::string& account : folderEntries(root, true)) {
        std::string accountFolder = root + "/" + account;
        std::vector<std::string> names = folderEntries(accountFolder, true);
        bool holdsItems = holdsItemFiles(accountFolder);
        // An account folder counts when it has subfolders or .ics files of its own. The test comes
        // before readSource, so nothing is read for the others.
        if (names.empty() && !holdsItems) continue;
        const EKSourceObject* source = readSource(accountFolder, account);
        // Item files lying directly in the account folder make that folder a calendar too, listed
        // before its subfolders and sharing their account. A subfolder is listed even when it is
        // empty.
        if (holdsItems) add(source, accountFolder);
        for (const std::string& name : names)
            add(source, accountFolder + "/" + name);
    }
    return calendars;
}

std::vector<calendar::SourceText> folderTexts(const std::vector<EKCalendar>& calendars,
                                              const calendar::Source& from,
                                              const std::vector<std::string>& folders) {
    std::vector<std::string> paths;
    std::vector<const EKSourceObject*> accounts;
    for (EKCalendar calendar : calendars) {
        // Another source's calendar carries an index into that source's own list, which would pick
        // a wrong folder here.
        if (calendar->from != &from) continue;
        paths.push_back(folders[calendar->location]);
        accounts.push_back(calendar->source);
    }
    // Has to come before the first use of the reader threads, in itemFileNames, for them to have
    // these descriptors.
    std::vector<std::shared_ptr<const calendar::OpenFolder>> opened = openFolders(paths);
    std::vector<std::vector<std::string>> names = itemFileNames(paths);
    std::vector<size_t> firsts;
    size_t total = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        diagnostics::note("folders: calendar " + paths[i] + ": " + std::to_string(names[i].size()) +
                          " .ics files");
        // Where each calendar's files begin in the joint list: with 3, 0 and 2 files the starts
        // are 0, 3 and 3, and the total is 5.
        firsts.push_back(total);
        total += names[i].size();
    }
    std::vector<calendar::SourceText> texts(total);
    // The starts give each calendar a range of its own in texts, so the tasks fill it side by side
    // without a lock, and the result keeps the order of the calendars.
    calendar::onReaderThreads(paths.size(), [&](size_t i) {
        for (size_t k = 0; k < names[i].size(); ++k) {
            calendar::SourceText& text = texts[firsts[i] + k];
            // With an open folder the path is the bare file name, to be opened relative to it;
            // otherwise it is the whole path. Moving the name out is fine, as the list is not read
            // again.
            text.path = opened[i] ? std::move(names[i][k]) : paths[i] + "/" + names[i][k];
            text.account = accounts[i];
            text.folder = opened[i];
        }
    });
    return texts;
}

}  // namespace folders
