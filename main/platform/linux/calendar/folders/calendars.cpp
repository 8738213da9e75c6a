#include "platform/linux/calendar/folders/calendars.h"

#include <fcntl.h>

#include <algorithm>
#include <iterator>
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
    if (source->title.empty()) source->title = repairUtf8(name);
    source->type = sourceTypeNamed(readFileStart(folder + "/type", typeCap));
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
        calendars.push_back(new EKCalendarObject{account, &from, folders.size()});
        folders.push_back(std::move(folder));
    };
    std::string root = storeRoot();
    for (const std::string& account : folderEntries(root, true)) {
        std::string accountFolder = root + "/" + account;
        std::vector<std::string> names = folderEntries(accountFolder, true);
        bool holdsItems = holdsItemFiles(accountFolder);
        if (names.empty() && !holdsItems) continue;
        const EKSourceObject* source = readSource(accountFolder, account);
        if (holdsItems) add(source, accountFolder);
        for (const std::string& name : names)
            add(source, accountFolder + "/" + name);
    }
    return calendars;
}

std::vector<calendar::SourceText> folderTexts(const std::vector<EKCalendar>& calendars,
                                              const calendar::Source& from,
                                              const std::vector<std::string>& folders) {
    std::vector<EKCalendar> own;
    std::copy_if(calendars.begin(), calendars.end(), std::back_inserter(own),
                 [&](EKCalendar calendar) { return calendar->from == &from; });
    // Listing and sorting a large calendar's names takes as long as reading its files: the
    // calendars are listed side by side. Their folders are opened here, on the calling thread,
    // so that each descriptor is in the table the reader threads copy.
    std::vector<std::shared_ptr<const calendar::OpenFolder>> opened;
    for (EKCalendar calendar : own) {
        const std::string& path = folders[calendar->location];
        int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        // Without a descriptor (none left) each file is opened by its whole path.
        opened.push_back(descriptor < 0
                             ? nullptr
                             : std::make_shared<const calendar::OpenFolder>(descriptor, path));
    }
    std::vector<std::vector<std::string>> names(own.size());
    calendar::onReaderThreads(own.size(), [&](size_t i) {
        names[i] = folderEntries(folders[own[i]->location], false);
        std::erase_if(names[i], [](const std::string& name) { return !name.ends_with(".ics"); });
    });
    std::vector<size_t> firsts;
    size_t total = 0;
    for (size_t i = 0; i < own.size(); ++i) {
        diagnostics::note("folders: calendar " + folders[own[i]->location] + ": " +
                          std::to_string(names[i].size()) + " .ics files");
        firsts.push_back(total);
        total += names[i].size();
    }
    std::vector<calendar::SourceText> texts(total);
    calendar::onReaderThreads(own.size(), [&](size_t i) {
        const std::string& path = folders[own[i]->location];
        const auto& folder = opened[i];
        for (size_t k = 0; k < names[i].size(); ++k) {
            calendar::SourceText& text = texts[firsts[i] + k];
            text.path = folder ? std::move(names[i][k]) : path + "/" + names[i][k];
            text.account = own[i]->source;
            text.folder = folder;
        }
    });
    return texts;
}

}  // namespace folders
