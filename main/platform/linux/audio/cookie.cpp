#include "platform/linux/audio/cookie.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/linux/audio/pulse_places.h"
#include "platform/linux/process_settings.h"
#include "platform/linux/user_folders.h"

namespace {

constexpr off_t cookieLength = 256;  // what libpulse reads; a shorter file it would rewrite

bool holdsCookie(const std::string& path) {
    const std::string absolute = path.starts_with('/') ? path : pulseConfigFolder() + "/" + path;
    struct stat status;
    return stat(absolute.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_size >= cookieLength && access(absolute.c_str(), R_OK) == 0;
}

}  // namespace

const char* existingCookie() {
    if (const char* named = std::getenv("PULSE_COOKIE"); named && *named) {
        if (holdsCookie(named)) return nullptr;
        // libpulse would create it; a cookie made up on the spot is one that no server knows.
        forgetNamedCookie();
    }
    static const std::string own = pulseConfigFolder() + "/cookie";
    if (holdsCookie(own)) return own.c_str();
    static const std::string older = homeFolder() + "/.pulse-cookie";
    if (holdsCookie(older)) return older.c_str();
    return "/dev/zero";
}
