/*
 * Finds the profile folder in use under each place where Thunderbird may keep its data. For each
 * root the ini files are read up to a cap and parsed into sections, from which one folder is
 * chosen: an install's default first, then the profile marked as default, then a sole profile. The
 * folder counts only if it exists as a directory, and one reached from two roots is listed once.
 */
#include "platform/linux/calendar/thunderbird/profiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <utility>

#include "platform/linux/calendar/ical/file.h"
#include "platform/linux/calendar/thunderbird/limits.h"
#include "platform/linux/key_file_lines.h"
#include "platform/linux/user_folders.h"

namespace thunderbird {

namespace {

using Section = std::map<std::string, std::string, std::less<>>;

// The sections of an ini file in their order, each with its keys; a key given twice keeps its
// first value, as Mozilla's parser does.
std::vector<std::pair<std::string, Section>> iniSections(std::string_view text) {
    std::vector<std::pair<std::string, Section>> sections;
    forEachLine(text, [&](std::string_view text) {
        KeyFileLine line = keyFileLine(text, LocaleSuffix::kept);
        if (line.kind == KeyFileLine::Kind::group) sections.emplace_back(line.name, Section{});
        // Keys before the first section header belong to no section and are dropped.
        if (line.kind == KeyFileLine::Kind::entry && !sections.empty())
            sections.back().second.emplace(line.name, line.value);
    });
    return sections;
}

// An empty value counts as missing, so callers need only test for null.
const std::string* value(const Section& section, std::string_view key) {
    auto found = section.find(key);
    return found == section.end() || found->second.empty() ? nullptr : &found->second;
}

// A profile path as the ini gives it: absolute, or relative to root without stepping out.
std::optional<std::string> profileFolder(const std::string& root, const std::string& path,
                                         bool relative) {
    if (path.starts_with('/')) {
        if (relative) return std::nullopt;
        return path;
    }
    size_t begin = 0;
    // The <= lets an empty last part be seen: "Profiles/" has size 9, begin reaches 9, and the
    // empty part refuses the path. An empty path is refused the same way.
    while (begin <= path.size()) {
        size_t end = std::min(path.find('/', begin), path.size());
        std::string_view part = std::string_view(path).substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        begin = end + 1;
    }
    return root + "/" + path;
}

std::optional<std::string> profileOf(const std::string& root, const Section& profile) {
    const std::string* path = value(profile, "Path");
    if (!path) return std::nullopt;
    const std::string* relative = value(profile, "IsRelative");
    // A profile without IsRelative is taken as relative; only "0" allows an absolute path.
    return profileFolder(root, *path, !relative || *relative != "0");
}

std::optional<std::string> installDefault(const std::string& root, std::string_view text,
                                          bool onlyInstalls) {
    for (const auto& [name, section] : iniSections(text)) {
        // In profiles.ini the key Default is a path in an Install section but a flag in a Profile
        // one. Without this test "Default=1" would be read as the folder root/1.
        if (!onlyInstalls && !name.starts_with("Install")) continue;
        // An install names its profile by the path profiles.ini gives it.
        if (const std::string* path = value(section, "Default"))
            return profileFolder(root, *path, !path->starts_with('/'));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> defaultProfile(const std::string& root, std::string_view installs,
                                          std::string_view profiles) {
    if (auto chosen = installDefault(root, installs, true)) return chosen;
    if (auto chosen = installDefault(root, profiles, false)) return chosen;
    std::vector<std::pair<std::string, Section>> sections = iniSections(profiles);
    // These point into sections, which must stay unchanged while they are used.
    std::vector<const Section*> all;
    for (const auto& [name, section] : sections) {
        if (!name.starts_with("Profile")) continue;
        const std::string* isDefault = value(section, "Default");
        if (isDefault && *isDefault == "1") return profileOf(root, section);
        all.push_back(&section);
    }
    // Several profiles with none marked give no answer rather than a guess.
    if (all.size() == 1) return profileOf(root, *all.front());
    return std::nullopt;
}

std::vector<std::string> thunderbirdProfiles() {
    std::string home = hostHome();
    std::vector<std::string> profiles;
    // Device and inode identify a folder whatever path led to it, so a root that is a symlink to
    // another adds no second entry.
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const std::string& root : {home + "/.thunderbird", hostConfigHome() + "/thunderbird",
                                    home + "/.var/app/org.mozilla.Thunderbird/.thunderbird",
                                    home + "/snap/thunderbird/common/.thunderbird"}) {
        auto profilesIni = ical::readFileStart(root + "/profiles.ini", iniCap);
        // A root without profiles.ini is skipped even if it has installs.ini, whereas a missing
        // installs.ini just counts as empty.
        if (!profilesIni) continue;
        auto installsIni = ical::readFileStart(root + "/installs.ini", iniCap);
        auto folder = defaultProfile(root, installsIni ? *installsIni : "", *profilesIni);
        struct stat info;
        if (!folder || stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        if (std::find(seen.begin(), seen.end(), std::pair(info.st_dev, info.st_ino)) != seen.end())
            continue;
        seen.emplace_back(info.st_dev, info.st_ino);
        profiles.push_back(*folder);
    }
    return profiles;
}

}  // namespace thunderbird
