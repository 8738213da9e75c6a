/*
 * Maps a Windows zone name to an IANA one with the ICU library already loaded in the process. The
 * loaded libraries are searched once for ICU's path and version, which give the name of the
 * function to resolve. Each call then widens the name to UTF-16, asks ICU and narrows the answer.
 */
#include "platform/linux/calendar/ical/windows_zones.h"

#include <link.h>
#include <unicode/ucal.h>

#include "platform/linux/library.h"

namespace {

using WindowsToIana = decltype(&::ucal_getTimeZoneIDForWindowsID);

// ICU's i18n library as libical loaded it: its path and major version, which ICU appends to
// every function's name.
struct LoadedIcu {
    std::string path;
    std::string version;
};

int findIcu(dl_phdr_info* info, size_t, void* data) {
    std::string_view path = info->dlpi_name ? info->dlpi_name : "";
    constexpr std::string_view name = "/libicui18n.so.";
    size_t at = path.rfind(name);
    if (at == std::string_view::npos) return 0;
    // For a path ending in libicui18n.so.72.1 the version is 72, the digits up to the next dot.
    std::string_view rest = path.substr(at + name.size());
    std::string_view version = rest.substr(0, rest.find_first_not_of("0123456789"));
    if (version.empty()) return 0;
    *static_cast<LoadedIcu*>(data) = {std::string(path), std::string(version)};
    // A nonzero return ends dl_iterate_phdr's walk at the first match.
    return 1;
}

WindowsToIana load() {
    LoadedIcu icu;
    dl_iterate_phdr(findIcu, &icu);
    if (icu.path.empty()) return nullptr;
    // RTLD_NOLOAD only finds a library that is already loaded. The handle is not closed, so the
    // function pointer kept from it stays valid.
    void* library = dlopen(icu.path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    WindowsToIana windowsToIana = nullptr;
    if (library)
        resolve(library, ("ucal_getTimeZoneIDForWindowsID_" + icu.version).c_str(), windowsToIana);
    return windowsToIana;
}

}  // namespace

std::optional<std::string> ianaZoneForWindowsZone(std::string_view name) {
    // Looked up at the first call and kept, a null result included.
    static const WindowsToIana windowsToIana = load();
    // Windows zone names are short and ASCII.
    constexpr size_t longest = 64;
    if (!windowsToIana || name.empty() || name.size() > longest) return std::nullopt;
    UChar windows[longest], iana[longest];
    for (size_t i = 0; i < name.size(); ++i) {
        if (static_cast<unsigned char>(name[i]) >= 0x80) return std::nullopt;
        windows[i] = static_cast<UChar>(name[i]);
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = windowsToIana(windows, int32_t(name.size()), nullptr, iana, longest, &status);
    // A length equal to the buffer's is only a warning to ICU, not a failure, so it is refused
    // here.
    if (U_FAILURE(status) || length <= 0 || length >= int32_t(longest)) return std::nullopt;
    std::string zone;
    for (int32_t i = 0; i < length; ++i)
        zone.push_back(static_cast<char>(iana[i]));
    return zone;
}
