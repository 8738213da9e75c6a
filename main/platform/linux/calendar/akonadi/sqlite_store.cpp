#include "platform/linux/calendar/akonadi/sqlite_store.h"

#include "platform/linux/calendar/akonadi/limits.h"
#include "platform/linux/calendar/sqlite/connection.h"
#include "platform/linux/calendar/sqlite/snapshot.h"

namespace akonadi {

namespace {

class SqliteRow final : public Row {
  public:
    explicit SqliteRow(sqlite::Columns columns) : columns_(columns) {}
    std::optional<std::string_view> bytes(int column) const override {
        return columns_.view(column);
    }
    std::optional<int64_t> integer(int column) const override { return columns_.integer(column); }

  private:
    sqlite::Columns columns_;
};

class SqliteDatabase final : public Database {
  public:
    SqliteDatabase(const sqlite::Library& library, sqlite::Connection& connection)
        : library_(library), connection_(connection) {}

    bool each(const char* sql, const std::function<void(const Row&)>& row) override {
        return connection_.each(sql, [&](sqlite3_stmt* statement) {
            row(SqliteRow(sqlite::Columns{library_, statement}));
        });
    }

  private:
    const sqlite::Library& library_;
    sqlite::Connection& connection_;
};

// Whether the tables read are tables (not views, which would run code of the file's own).
bool readsTables(Database& database) {
    std::optional<int64_t> tables;
    return database.each(
               "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND lower(name) IN"
               " ('schemaversiontable', 'resourcetable', 'collectiontable',"
               " 'collectionmimetyperelation', 'mimetypetable', 'pimitemtable', 'parttable',"
               " 'parttypetable')",
               [&](const Row& row) { tables = row.integer(0); }) &&
           tables == 8;
}

}  // namespace

std::optional<StoredCalendars> sqliteCalendars(const std::string& path) {
    const sqlite::Library* library = sqlite::library();
    if (!library) return std::nullopt;
    std::optional<sqlite::Image> image = sqlite::databaseSnapshot(path, databaseFileCap);
    if (!image) return std::nullopt;
    sqlite::Connection connection(*library, std::move(*image), databaseStepCap);
    if (!connection.open()) return std::nullopt;
    SqliteDatabase database(*library, connection);
    if (!readsTables(database)) return std::nullopt;
    return storedCalendars(database);
}

}  // namespace akonadi
