/*
 * Turns a tree of account folders, each with calendar folders below it, into calendar objects,
 * then lists the item files in them. folderCalendars goes through the accounts under the store
 * root and reads each one's small description files into one source object, which its calendars
 * share by pointer. folderDocuments takes such calendars and names their .ics files without
 * reading them; each document carries its calendar's source and, where the folder could be opened,
 * shares that open folder.
 */
#include "platform/linux/calendar/folders/folder_calendars.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>

#include "platform/linux/calendar/files.h"
#include "platform/linux/calendar/folders/folders.h"
#include "platform/linux/calendar/ical/items.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/utf8.h"

namespace {

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

// Whitespace is taken off the two ends only, so "caldav\nx" keeps its line feed and matches no
// type name. The cast to unsigned char is needed because std::tolower is undefined for negative
// values other than EOF.
std::string trimmedLower(std::string_view text) {
    constexpr std::string_view space = " \t\n\v\f\r";
    size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    std::string word(text.substr(first, text.find_last_not_of(space) - first + 1));
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// No file gives CalDAV, while an empty file or an unknown word gives Local.
long sourceTypeNamed(const std::optional<std::string>& file) {
    if (!file) return EKSourceTypeCalDAV;  // vdir folders are normally synced from a server
    std::string word = trimmedLower(*file);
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
    if (source->title.empty()) source->title = repairUtf8(name);
    source->type = sourceTypeNamed(readFileStart(folder + "/type", typeCap));
    // The extra byte tells a file over the cap from one that just fills it. If an oversized text
    // has no line feed at all, rfind gives npos, npos + 1 is 0 and everything is erased.
    if (auto addresses = readFileStart(folder + "/addresses", addressesCap + 1)) {
        // A file over the cap keeps its first whole lines.
        if (addresses->size() > addressesCap) addresses->erase(addresses->rfind('\n') + 1);
        size_t begin = 0;
        while (begin < addresses->size()) {
            // A last line without a line feed ends at the text's end; begin then passes the size
            // and the loop stops.
            size_t end = std::min(addresses->find('\n', begin), addresses->size());
            std::string key = addressKey(std::string_view(*addresses).substr(begin, end - begin));
            if (!key.empty()) source->addresses.insert(std::move(key));
            begin = end + 1;
        }
    }
    return source;
}

bool holdsItemFiles(const std::string& folder) {
    std::vector<std::string> files = folderEntries(folder, false);
    return std::any_of(files.begin(), files.end(),
                       [](const std::string& name) { return name.ends_with(".ics"); });
}

}  // namespace

std::vector<EKCalendar> folderCalendars() {
    std::vector<EKCalendar> calendars;
    std::string root = storeRoot();
    for (const std::string& account : folderEntries(root, true)) {
        std::string accountFolder = root + "/" + account;
        std::vector<std::string> names = folderEntries(accountFolder, true);
        bool holdsItems = holdsItemFiles(accountFolder);
        // Tested before readSource, so that no source is allocated for an account without
        // calendars.
        if (names.empty() && !holdsItems) continue;
        const EKSourceObject* source = readSource(accountFolder, account);
        if (holdsItems) calendars.push_back(new EKCalendarObject{source, accountFolder});
        for (const std::string& name : names)
            calendars.push_back(new EKCalendarObject{source, accountFolder + "/" + name});
    }
    return calendars;
}

std::vector<Document> folderDocuments(const std::vector<EKCalendar>& calendars) {
    std::vector<Document> documents;
    for (EKCalendar calendar : calendars) {
        if (calendar->folder.empty()) continue;
        int descriptor =
            open(calendar->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        // Without a descriptor (none left) each file is opened by its whole path.
        auto folder = descriptor < 0 ? nullptr : std::make_shared<const OpenFolder>(descriptor);
        // Names are relative to the open folder when there is one. The shared pointer in each
        // document keeps that folder object alive until the last of them is gone.
        for (const std::string& name : folderEntries(calendar->folder, false))
            if (name.ends_with(".ics"))
                documents.push_back(
                    {folder ? name : calendar->folder + "/" + name, {}, calendar->source, folder});
    }
    return documents;
}
