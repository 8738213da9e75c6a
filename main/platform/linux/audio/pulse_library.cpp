#include "platform/linux/audio/pulse_library.h"

namespace {

const PulseLibrary* load() {
    // libpulse has kept soname 0 since its first release.
    void* library = openLibrary({"libpulse.so.0"});
    if (!library) return nullptr;
    PulseLibrary loaded;
    PulseLibrary* table = &loaded;
    PULSE_FUNCTIONS(LIBRARY_RESOLVE)
    return new PulseLibrary(
        loaded);  // never freed: the audio thread uses it until the process ends
}

}  // namespace

const PulseLibrary* pulseLibrary() {
    static const PulseLibrary* library = load();
    return library;
}
