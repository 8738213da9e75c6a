#include "platform/linux/audio/server_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/linux/audio/client_config.h"
#include "platform/linux/audio/pulse_places.h"
#include "platform/linux/calendar/ical/file.h"
#include "platform/linux/user_folders.h"

namespace {

constexpr std::string_view systemSocket = "/var/run/pulse/native";

// The user's runtime folder, and whether libpulse would leave it as it is.
struct RuntimeFolder {
    std::string path;  // empty when libpulse would have none
    bool leftAlone;
};

// What libpulse's secure-folder code does to a path: nothing to a folder of the user's own with
// mode 0700, nor to what is not a folder (it gives up); it makes a missing one, and changes the
// owner or mode of another folder.
bool leftAlone(const std::string& folder) {
    struct stat status;
    if (lstat(folder.c_str(), &status) != 0) return false;
    if (!S_ISDIR(status.st_mode)) return true;
    return status.st_uid == getuid() && status.st_gid == getgid() &&
           (status.st_mode & 07777) == 0700;
}

std::string machineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = ical::readFileStart(path, 32).value_or("");
        id.resize(std::min(id.find_first_of(std::string_view("\r\n\0", 3)), id.size()));
        if (!id.empty()) return id;
    }
    char host[HOST_NAME_MAX + 1] = "";
    gethostname(host, sizeof host - 1);
    return host;
}

// Without XDG_RUNTIME_DIR: a link in libpulse's own folder to a folder in the temporary one.
RuntimeFolder legacyFolder() {
    const std::string home = homeFolder();
    struct stat status;
    if (home.empty() || (stat(home.c_str(), &status) != 0 && errno != ENOENT)) return {"", true};
    if (stat(home.c_str(), &status) == 0 && status.st_uid != getuid() && status.st_uid != 0)
        return {"", true};
    std::string own = home + "/.pulse";
    if (access(own.c_str(), F_OK) != 0) own = pulseConfigFolder();
    const std::string link = own + "/" + machineId() + "-runtime";
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0) return {"", errno != ENOENT && leftAlone(own)};
    target[length] = 0;
    if (target[0] != '/') return {"", leftAlone(own)};
    if (lstat(target, &status) != 0) return {"", errno != ENOENT && leftAlone(own)};
    const bool valid =
        S_ISDIR(status.st_mode) && status.st_uid == getuid() && (status.st_mode & 0777) == 0700;
    return {valid ? link : "", valid && leftAlone(own)};
}

RuntimeFolder runtimeFolder() {
    if (const char* named = std::getenv("PULSE_RUNTIME_PATH")) return {named, leftAlone(named)};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime) return legacyFolder();
    struct stat status;
    if (stat(runtime, &status) != 0) return {"", false};  // libpulse would make it too
    if (status.st_uid != getuid()) return {"", true};     // it refuses another user's
    const std::string folder = std::string(runtime) + "/pulse";
    return {folder, leftAlone(folder)};
}

// libpulse shortens the path so that it fits a socket address.
std::string shortest(const std::string& folder) {
    char* resolved = realpath(folder.c_str(), nullptr);
    if (!resolved) return folder;
    std::string canonical(resolved);
    free(resolved);
    return canonical.size() < folder.size() ? canonical : folder;
}

}  // namespace

std::optional<std::string> serverList() {
    if (std::getenv("PULSE_SERVER") || clientConfigNamesServer()) return std::nullopt;
    const RuntimeFolder own = runtimeFolder();
    if (own.leftAlone) return std::nullopt;
    std::string list(systemSocket);
    struct stat status;
    if (own.path.empty() || stat(own.path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return list;
    const std::string socket = shortest(own.path) + "/native";
    // libpulse splits a list at white space: such a path it can only find itself.
    if (socket.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    return socket + " " + list;
}
