#include "platform/linux/calendar/thunderbird/sqlite_library.h"

#include "platform/linux/library.h"

namespace {

const SqliteLibrary* load() {
    void* handle = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto* library = new SqliteLibrary;
#define SQLITE_RESOLVE(name) \
    if (!resolve(handle, #name, library->name)) return nullptr;
    SQLITE_FUNCTIONS(SQLITE_RESOLVE)
#undef SQLITE_RESOLVE
    return library;
}

}  // namespace

const SqliteLibrary* sqliteLibrary() {
    static const SqliteLibrary* library = load();
    return library;
}
