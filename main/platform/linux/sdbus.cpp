#include "platform/linux/sdbus.h"

namespace {

const SdBus* load() {
    // libsystemd has kept soname 0 since sd-bus became public.
    void* library = openLibrary({"libsystemd.so.0"});
    if (!library) return nullptr;
    SdBus loaded;
    SdBus* table = &loaded;
    SDBUS_FUNCTIONS(LIBRARY_RESOLVE)
    return new SdBus(loaded);  // never freed: backend threads use it until the process ends
}

}  // namespace

const SdBus* sdBus() {
    static const SdBus* table = load();
    return table;
}
