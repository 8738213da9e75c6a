#include "platform/linux/calendar/akonadi/sqlite_store.h"

#include <algorithm>
#include <iterator>

#include "platform/linux/calendar/akonadi/limits.h"
#include "platform/linux/calendar/akonadi/part_ranges.h"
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

// The parts query's ranges (partQueries) read side by side where SQLite may be called from several
// threads at once, each on a connection of its own to the snapshot, and their rows joined in
// order; one after another otherwise.
bool readParts(const sqlite::Library& library, sqlite::Connection& connection, const TakePart& take,
               std::vector<StoredPart>& parts) {
    SqliteDatabase database(library, connection);
    std::vector<std::string> queries = partQueries(database);
    std::vector<std::vector<StoredPart>> ranges(queries.size());
    bool read = sqlite::readSideBySide(
        library, connection, queries.size(), [&](size_t i, sqlite::Connection& own) {
            return SqliteDatabase(library, own).each(queries[i].c_str(), [&](const Row& row) {
                take(row, ranges[i]);
            });
        });
    if (!read) return false;
    size_t total = 0;
    for (const std::vector<StoredPart>& range : ranges)
        total += range.size();
    parts.reserve(total);
    for (std::vector<StoredPart>& range : ranges)
        std::move(range.begin(), range.end(), std::back_inserter(parts));
    return true;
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
    return storedCalendars(database, [&](const TakePart& take, std::vector<StoredPart>& parts) {
        return readParts(*library, connection, take, parts);
    });
}

}  // namespace akonadi
