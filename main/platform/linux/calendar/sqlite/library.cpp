#include "platform/linux/calendar/sqlite/library.h"

namespace sqlite {

namespace {

const Library* load() {
    // SQLite 3 has kept soname 0 since its first release.
    void* library = openLibrary({"libsqlite3.so.0"});
    if (!library) return nullptr;
    Library loaded;
    Library* table = &loaded;
    SQLITE_FUNCTIONS(LIBRARY_RESOLVE)
    return new Library(loaded);
}

}  // namespace

const Library* library() {
    static const Library* loaded = load();
    return loaded;
}

}  // namespace sqlite
