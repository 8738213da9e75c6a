#include "platform/linux/audio/pulse_library.h"

#include "platform/linux/library.h"

namespace {

const PulseLibrary* load() {
    void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto* library = new PulseLibrary;
#define PULSE_RESOLVE(name) \
    if (!resolve(handle, #name, library->name)) return nullptr;
    PULSE_FUNCTIONS(PULSE_RESOLVE)
#undef PULSE_RESOLVE
    return library;
}

}  // namespace

const PulseLibrary* pulseLibrary() {
    static const PulseLibrary* library = load();
    return library;
}
