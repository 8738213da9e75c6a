#include "platform/linux/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Relative values are not valid for these variables and are ignored, as other desktop programs
// do.
const char* absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

const char* snapRealHome() {
    return inFlatpak() ? nullptr : absoluteVariable("SNAP_REAL_HOME");
}

std::string xdgHome(const char* variable, const char* hostVariable, const char* fallback) {
    if (inFlatpak()) {
        if (const char* host = absoluteVariable(hostVariable)) return host;
    } else if (!snapRealHome()) {
        if (const char* own = absoluteVariable(variable)) return own;
    }
    return hostHome() + fallback;
}

}  // namespace

// Flatpak puts this file at the root of every sandbox it makes; nothing outside the sandbox can
// move it there.
bool inFlatpak() {
    return access("/.flatpak-info", F_OK) == 0;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::string hostHome() {
    if (const char* real = snapRealHome()) return real;
    return homeFolder();
}

std::string hostDataHome() {
    return xdgHome("XDG_DATA_HOME", "HOST_XDG_DATA_HOME", "/.local/share");
}

std::string hostConfigHome() {
    return xdgHome("XDG_CONFIG_HOME", "HOST_XDG_CONFIG_HOME", "/.config");
}
