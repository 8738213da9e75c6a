/*
 * Decides whether libpulse's client configuration points at a server, by reading the text itself
 * rather than asking the library. One step picks the single main file from the environment, the
 * home folder or the system path. The next scans it and, if nothing turns up there, the .conf
 * files in its ".d" folder, following includes recursively. The scan stops at the first setting
 * that counts, and nothing is kept between calls.
 */
#include "platform/linux/audio/client_config.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/audio/pulse_places.h"
#include "platform/linux/calendar/ical/file.h"
#include "platform/linux/calendar/ical/text/text.h"
#include "platform/linux/key_file_lines.h"
#include "platform/linux/user_folders.h"

namespace {

constexpr int deepestInclude = 8;      // libpulse has no limit; a file that includes itself loops
constexpr size_t configCap = 1 << 20;  // of each file: real ones hold a few dozen lines

bool namesServer(const KeyFileLine& line) {
    if (line.kind != KeyFileLine::Kind::entry) return false;
    if (line.name == "default-server") return !line.value.empty();  // an empty one unsets it
    // The value is not looked at: either name counts even when it switches the feature off.
    return line.name == "auto-connect-localhost" || line.name == "auto-connect-display";
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A file that cannot be read names no server. The depth starts at 0 and grows by one per include,
// so a file at depth 8 is still scanned but its own includes are not.
bool fileNamesServer(const std::string& path, int depth) {
    const std::optional<std::string> text = ical::readFileStart(path, configCap);
    if (!text) return false;
    bool found = false;
    forEachLine(*text, [&](std::string_view line) {
        // The first hit is final: a later empty default-server does not take it back.
        if (found) return;
        line = ical::trimmed(line.substr(0, line.find_first_of("#;")));
        if (line.starts_with(".include ")) {
            std::string included(ical::trimmed(line.substr(9)));
            // A relative include is resolved against the including file: "x.conf" in
            // /etc/pulse/client.conf becomes /etc/pulse/x.conf.
            if (!included.starts_with('/')) included = folderOf(path) + "/" + included;
            found = depth < deepestInclude && fileNamesServer(included, depth + 1);
        } else {
            found = namesServer(keyFileLine(line, LocaleSuffix::kept));
        }
    });
    return found;
}

// The file and then the .conf files of the folder beside it named after it, by name.
bool withFolderNamesServer(const std::string& path) {
    if (fileNamesServer(path, 0)) return true;
    const std::string folder = path + ".d";
    DIR* listing = opendir(folder.c_str());
    if (!listing) return false;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing))
        if (std::string_view(entry->d_name).ends_with(".conf")) names.emplace_back(entry->d_name);
    closedir(listing);
    std::sort(names.begin(), names.end());
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return fileNamesServer(folder + "/" + name, 0);
    });
}

// Opens the file rather than checking its mode; error is written only on failure.
bool readable(const std::string& path, int& error) {
    FILE* file = fopen(path.c_str(), "re");
    if (!file) {
        error = errno;
        return false;
    }
    fclose(file);
    return true;
}

// The one file libpulse reads, as its configuration-file search goes.
std::optional<std::string> clientConfigFile() {
    if (const char* named = std::getenv("PULSE_CLIENTCONFIG")) return named;
    std::vector<std::string> own;
    if (const char* folder = std::getenv("PULSE_CONFIG_PATH"))
        own = {std::string(folder) + "/client.conf"};
    else if (const std::string home = homeFolder(); !home.empty())
        own = {home + "/.pulse/client.conf", home + "/.config/pulse/client.conf"};
    else
        return std::nullopt;
    int error = 0;
    for (const std::string& path : own)
        if (readable(path, error)) return path;
    // A last failure other than a missing file ends the search, so the system file is not
    // consulted.
    if (error != ENOENT) return std::nullopt;
    return "/etc/pulse/client.conf";
}

}  // namespace

bool clientConfigNamesServer() {
    const std::optional<std::string> file = clientConfigFile();
    return file && withFolderNamesServer(*file);
}
