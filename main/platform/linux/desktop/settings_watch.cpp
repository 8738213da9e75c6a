#include "platform/linux/desktop/settings_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr std::uint32_t folderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                       IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

constexpr const char* subfolders[] = {"/dconf", "/gtk-3.0", "/gtk-4.0"};

// The names whose change in a watched folder can change what the settings say: the files, the
// folders that hold them, and (for a configuration folder that does not exist yet) any folder
// on the way to it.
bool concernsSettings(std::string_view name, std::string_view config) {
    if (name.empty()) return false;
    for (std::string_view file :
         {"user", "settings.ini", "kdeglobals", "dconf", "gtk-3.0", "gtk-4.0"})
        if (name == file) return true;
    while (!config.empty()) {
        const std::size_t slash = config.find('/');
        if (config.substr(0, slash) == name) return true;
        config = slash == std::string_view::npos ? std::string_view() : config.substr(slash + 1);
    }
    return false;
}

// Adding a watch on a folder watched already changes nothing, so this runs after every change.
void arm(int fd, const std::string& config) {
    if (inotify_add_watch(fd, config.c_str(), folderEvents) < 0) {
        std::string above = config;
        while (!above.empty()) {
            above.resize(above.rfind('/'));
            if (inotify_add_watch(fd, above.empty() ? "/" : above.c_str(), folderEvents) >= 0)
                break;
        }
        return;
    }
    for (const char* folder : subfolders)
        inotify_add_watch(fd, (config + folder).c_str(), folderEvents);
}

}  // namespace

int watchSettingsFiles(const std::string& config) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0) arm(fd, config);
    return fd;
}

bool settingsFilesChanged(int fd, const std::string& config) {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const std::string_view name(
                buffer + at + sizeof event,
                event.len ? strnlen(buffer + at + sizeof event, event.len) : 0);
            if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF) ||
                concernsSettings(name, config))
                changed = true;
            at += ssize_t(sizeof event + event.len);
        }
    }
    if (changed) arm(fd, config);
    return changed;
}
