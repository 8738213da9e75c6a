// One desktop settings file, of the kind the first byte picks (dconf's user database, a GTK
// settings.ini, KDE's kdeglobals), through the reading that decides the appearance: no crash, no
// hang, and the answer is dark or light.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/desktop/desktop_scheme.h"

namespace {

std::string& config() {
    static std::string folder;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/quorvel-settings-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    config() = folder;
    for (const char* sub : {"/dconf", "/gtk-3.0"})
        if (mkdir((config() + sub).c_str(), 0700) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const files[] = {"/dconf/user", "/gtk-3.0/settings.ini", "/kdeglobals"};
    for (const char* file : files)
        unlink((config() + file).c_str());
    {
        std::ofstream out(config() + files[data[0] % 3], std::ios::binary);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    const std::uint32_t scheme = desktopColorScheme(config());
    if (scheme != 1 && scheme != 2) std::abort();
    return 0;
}
