#include "platform/linux/audio/cookie.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

constexpr off_t cookieLength = 256;  // what libpulse reads; a shorter file it would rewrite

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const passwd* user = getpwuid(getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

// libpulse's own folder, against which it reads a relative cookie path.
std::string configFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/pulse";
    return homeFolder() + "/.config/pulse";
}

bool holdsCookie(const std::string& path) {
    const std::string absolute = path.starts_with('/') ? path : configFolder() + "/" + path;
    struct stat status;
    return stat(absolute.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_size >= cookieLength && access(absolute.c_str(), R_OK) == 0;
}

}  // namespace

const char* existingCookie() {
    if (const char* named = std::getenv("PULSE_COOKIE"); named && *named) {
        if (holdsCookie(named)) return nullptr;
        // libpulse would create it; a cookie made up on the spot is one that no server knows.
        unsetenv("PULSE_COOKIE");
    }
    static const std::string own = configFolder() + "/cookie";
    if (holdsCookie(own)) return own.c_str();
    static const std::string older = homeFolder() + "/.pulse-cookie";
    if (holdsCookie(older)) return older.c_str();
    return "/dev/zero";
}
