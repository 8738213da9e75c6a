#include "platform/linux/calendar/akonadi/mysql_library.h"

namespace akonadi {

namespace {

const MysqlLibrary* load() {
    // Soname 3 since MariaDB Connector/C 3.0, on Debian 10 and later.
    void* library = openLibrary({"libmariadb.so.3"});
    if (!library) return nullptr;
    MysqlLibrary loaded;
    MysqlLibrary* table = &loaded;
    MYSQL_FUNCTIONS(LIBRARY_RESOLVE)
    return new MysqlLibrary(loaded);
}

}  // namespace

const MysqlLibrary* mysqlLibrary() {
    static const MysqlLibrary* library = load();
    return library;
}

}  // namespace akonadi
