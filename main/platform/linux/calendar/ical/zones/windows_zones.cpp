#include "platform/linux/calendar/ical/zones/windows_zones.h"

#include <dlfcn.h>
#include <unicode/ucal.h>

#include <string>

#include "platform/linux/library.h"

namespace ical {

namespace {

using WindowsToIana = decltype(&::ucal_getTimeZoneIDForWindowsID);

// ICU appends its major version to its sonames and to every function's name; Debian 12 ships
// 72, Debian 13 76. Newest first, from well past today's release down to Debian 11's 67.
constexpr int newestIcu = 99;
constexpr int oldestIcu = 60;

WindowsToIana load() {
    for (int version = newestIcu; version >= oldestIcu; --version) {
        std::string soname = "libicui18n.so." + std::to_string(version);
        void* library = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) continue;
        WindowsToIana windowsToIana = nullptr;
        std::string name = "ucal_getTimeZoneIDForWindowsID_" + std::to_string(version);
        if (resolve(library, name.c_str(), windowsToIana)) return windowsToIana;
        dlclose(library);
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> ianaZoneForWindowsZone(std::string_view name) {
    // Windows zone names are short and ASCII.
    constexpr size_t longest = 64;
    if (name.empty() || name.size() > longest) return std::nullopt;
    UChar windows[longest], iana[longest];
    for (size_t i = 0; i < name.size(); ++i) {
        if (static_cast<unsigned char>(name[i]) >= 0x80 || name[i] == '\0') return std::nullopt;
        windows[i] = static_cast<UChar>(name[i]);
    }
    static const WindowsToIana windowsToIana = load();
    if (!windowsToIana) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = windowsToIana(windows, int32_t(name.size()), nullptr, iana, longest, &status);
    if (U_FAILURE(status) || length <= 0 || length >= int32_t(longest)) return std::nullopt;
    std::string zone;
    for (int32_t i = 0; i < length; ++i)
        zone.push_back(static_cast<char>(iana[i]));
    return zone;
}

}  // namespace ical
