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
    // Before SQLite starts (the first connection starts it): no count of the memory it takes,
    // which it keeps under one lock of the whole process for every allocation of every
    // connection, so that the connections that read a database's tables side by side do not
    // wait on one another (their reading took twice as long with it).
    loaded.sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return new Library(loaded);
}

}  // namespace

const Library* library() {
    static const Library* loaded = load();
    return loaded;
}

}  // namespace sqlite
