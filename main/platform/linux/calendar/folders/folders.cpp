#include "platform/linux/calendar/folders/folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/eventkit.h"
#include "platform/linux/user_folders.h"

namespace folders {

namespace {

// mkdir that counts an existing folder as done.
int makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return 0;
    int reason = errno;
    struct stat info;
    if (reason == EEXIST && (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
        return ENOTDIR;
    return reason == EEXIST ? 0 : reason;
}

}  // namespace

std::string storeRoot() {
    return hostDataHome() + "/calendars";
}

long rootAccessStatus(const std::string& root) {
    // A root that is not there, also one taken away between the two calls, is not set up yet.
    auto failed = [] {
        return errno == ENOENT || errno == ENOTDIR ? EKAuthorizationStatusNotDetermined
                                                   : EKAuthorizationStatusDenied;
    };
    struct stat info;
    if (stat(root.c_str(), &info) != 0) return failed();
    if (!S_ISDIR(info.st_mode)) return EKAuthorizationStatusRestricted;
    if (access(root.c_str(), R_OK | X_OK) != 0) return failed();
    return EKAuthorizationStatusFullAccess;
}

std::optional<std::string> createRoot(const std::string& root) {
    for (size_t slash = root.find('/', 1); slash != std::string::npos;
         slash = root.find('/', slash + 1)) {
        if (root[slash - 1] == '/') continue;
        if (int reason = makeFolder(root.substr(0, slash)); reason != 0)
            return "cannot create the calendar folder " + root + ": " + std::strerror(reason);
    }
    if (int reason = makeFolder(root); reason != 0)
        return "cannot create the calendar folder " + root + ": " + std::strerror(reason);
    return std::nullopt;
}

std::vector<std::string> folderEntries(const std::string& folder, bool wanted) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (!listing) return names;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        bool isFolder = entry->d_type == DT_DIR, isFile = entry->d_type == DT_REG;
        // Links, and entries of file systems that do not give the type, are looked up: a
        // dangling link fails here and is skipped.
        if (!isFolder && !isFile) {
            struct stat info;
            if (fstatat(dirfd(listing), entry->d_name, &info, 0) != 0) continue;
            isFolder = S_ISDIR(info.st_mode);
            isFile = S_ISREG(info.st_mode);
        }
        if (wanted ? isFolder : isFile) names.emplace_back(entry->d_name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace folders
