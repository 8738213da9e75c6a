#include "platform/linux/calendar/thunderbird/sqlite_library.h"

namespace thunderbird {

namespace {

const SqliteLibrary* load() {
    // SQLite 3 has kept soname 0 since its first release.
    void* library = openLibrary({"libsqlite3.so.0"});
    if (!library) return nullptr;
    SqliteLibrary loaded;
    SqliteLibrary* table = &loaded;
    SQLITE_FUNCTIONS(LIBRARY_RESOLVE)
    return new SqliteLibrary(loaded);
}

}  // namespace

const SqliteLibrary* sqliteLibrary() {
    static const SqliteLibrary* library = load();
    return library;
}

}  // namespace thunderbird
