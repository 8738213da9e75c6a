#include "platform/linux/audio/pulse_places.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const passwd* user = getpwuid(getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

std::string pulseConfigFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/pulse";
    return homeFolder() + "/.config/pulse";
}
