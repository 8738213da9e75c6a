#include "platform/linux/audio/pulse_library.h"

#include <dlfcn.h>

namespace {

const PulseLibrary* load() {
    void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto* library = new PulseLibrary;
#define PULSE_RESOLVE(name)                                                    \
    library->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    if (!library->name) return nullptr;
    PULSE_FUNCTIONS(PULSE_RESOLVE)
#undef PULSE_RESOLVE
    return library;
}

}  // namespace

const PulseLibrary* pulseLibrary() {
    static const PulseLibrary* library = load();
    return library;
}
