#include "platform/linux/calendar/akonadi/lzma_library.h"

namespace akonadi {

namespace {

const LzmaLibrary* load() {
    // liblzma has kept soname 5 since its first stable release.
    void* library = openLibrary({"liblzma.so.5"});
    if (!library) return nullptr;
    LzmaLibrary loaded;
    LzmaLibrary* table = &loaded;
    LZMA_FUNCTIONS(LIBRARY_RESOLVE)
    return new LzmaLibrary(loaded);
}

}  // namespace

const LzmaLibrary* lzmaLibrary() {
    static const LzmaLibrary* library = load();
    return library;
}

}  // namespace akonadi
