// Akonadi's SQLite database read from a snapshot of it and its -wal, the parts query in ranges of
// the items' ids side by side: the same collections and parts, in the same order, as the one
// query over the database as its writer sees it, with gaps in the ids, items of mail between,
// an item with two payloads, and the last transaction in a -wal of some MiB.
#include "platform/linux/calendar/akonadi/sqlite_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <random>
#include <tuple>

#include "platform/linux/calendar/akonadi/part_ranges.h"

using namespace akonadi;

namespace {

class DirectRow final : public Row {
  public:
    explicit DirectRow(sqlite3_stmt* statement) : statement_(statement) {}
    std::optional<std::string_view> bytes(int column) const override {
        int type = sqlite3_column_type(statement_, column);
        if (type == SQLITE_NULL) return std::nullopt;
        const void* data = type == SQLITE_BLOB ? sqlite3_column_blob(statement_, column)
                                               : sqlite3_column_text(statement_, column);
        return std::string_view(static_cast<const char*>(data),
                                sqlite3_column_bytes(statement_, column));
    }
    std::optional<int64_t> integer(int column) const override {
        if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) return std::nullopt;
        return sqlite3_column_int64(statement_, column);
    }

  private:
    sqlite3_stmt* statement_;
};

// The database as its writer sees it, read by SQLite itself.
class DirectDatabase final : public Database {
  public:
    explicit DirectDatabase(sqlite3* handle) : handle_(handle) {}
    bool each(const char* sql, const std::function<void(const Row&)>& row) override {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle_, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
        int status;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW)
            row(DirectRow(statement));
        sqlite3_finalize(statement);
        return status == SQLITE_DONE;
    }
    void run(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(handle_);
    }

  private:
    sqlite3* handle_;
};

constexpr const char* tables =
    "CREATE TABLE SchemaVersionTable (version INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE ResourceTable (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
    " name TEXT NOT NULL, isVirtual BOOL DEFAULT 0);"
    "CREATE TABLE CollectionTable (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
    " resourceId BIGINT NOT NULL, enabled BOOL NOT NULL DEFAULT 1, isVirtual BOOL DEFAULT 0);"
    "CREATE TABLE CollectionMimeTypeRelation (Collection_id BIGINT NOT NULL,"
    " MimeType_id BIGINT NOT NULL);"
    "CREATE TABLE MimeTypeTable (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
    " name TEXT NOT NULL);"
    "CREATE TABLE PimItemTable (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
    " collectionId BIGINT, mimeTypeId BIGINT);"
    "CREATE TABLE PartTypeTable (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
    " name TEXT NOT NULL, ns TEXT NOT NULL);"
    "CREATE TABLE PartTable (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
    " pimItemId BIGINT NOT NULL, partTypeId BIGINT NOT NULL, data LONGBLOB,"
    " storage TINYINT DEFAULT 0);"
    "INSERT INTO SchemaVersionTable VALUES (43);"
    "INSERT INTO ResourceTable (id, name) VALUES (1, 'akonadi_ical_resource_0'),"
    " (2, 'akonadi_maildir_resource_0');"
    "INSERT INTO CollectionTable (id, resourceId, enabled) VALUES (1, 1, 1), (2, 1, 0), (3, 2, 1),"
    " (4, 1, 1);"
    "INSERT INTO MimeTypeTable VALUES (1, 'message/rfc822'),"
    " (2, 'application/x-vnd.akonadi.calendar.event');"
    "INSERT INTO CollectionMimeTypeRelation VALUES (1, 2), (2, 2), (3, 1), (4, 2);"
    "INSERT INTO PartTypeTable VALUES (1, 'HIDDEN', 'ATR'), (2, 'RFC822', 'PLD');";

// Akonadi's own indexes of the tables the parts query reads: those of the types and the items,
// the one that keeps an item to one part of a type, and those of the parts' other orders.
constexpr const char* typeAndItemIndexes =
    "CREATE UNIQUE INDEX MimeTypeTable_name ON MimeTypeTable (name);"
    "CREATE INDEX PimItemTable_collectionIndex ON PimItemTable (collectionId);"
    "CREATE INDEX PimItemTable_mimeTypeIndex ON PimItemTable (mimeTypeId);"
    "CREATE INDEX PimItemTable_idSortIndex ON PimItemTable (id DESC);"
    "CREATE UNIQUE INDEX PartTypeTable_partTypeNameIndex ON PartTypeTable (ns, name);";
constexpr const char* uniquePartIndex =
    "CREATE UNIQUE INDEX PartTable_pimItemIdTypeIndex ON PartTable (pimItemId, partTypeId);";
constexpr const char* plainPartIndex =
    "CREATE INDEX PartTable_pimItemIdTypeIndex ON PartTable (pimItemId, partTypeId);";
constexpr const char* otherPartIndexes =
    "CREATE INDEX PartTable_pimItemIdSortIndex ON PartTable (pimItemId DESC);"
    "CREATE INDEX PartTable_partTypeIndex ON PartTable (partTypeId);";

std::string payload(int64_t item, std::mt19937& random) {
    std::string filler(std::uniform_int_distribution<size_t>(100, 1500)(random), 'x');
    return "BEGIN:VCALENDAR\r\nUID:item-" + std::to_string(item) + "\r\nX:" + filler +
           "\r\nEND:VCALENDAR\r\n";
}

// Items from firstId on with gaps between, of events in three collections (one disabled) and of
// mail, each with its payload; some hidden, some with a second payload where one may be.
void addItems(DirectDatabase& database, int64_t firstId, int count, bool twoPayloads,
              std::mt19937& random) {
    database.run("BEGIN");
    int64_t id = firstId;
    for (int item = 0; item < count; ++item) {
        id += item == count / 2 ? 50000 : std::uniform_int_distribution<int64_t>(1, 4)(random);
        bool event = random() % 4 != 0;
        int collection = event ? std::array{1, 1, 4, 2}[random() % 4] : 3;
        database.run("INSERT INTO PimItemTable VALUES (" + std::to_string(id) + ", " +
                     std::to_string(collection) + ", " + (event ? "2" : "1") + ")");
        int payloads = twoPayloads && id % 97 == 0 ? 2 : 1;
        for (int part = 0; part < payloads; ++part)
            database.run("INSERT INTO PartTable (pimItemId, partTypeId, data, storage) VALUES (" +
                         std::to_string(id) + ", 2, '" + payload(id, random) + "', " +
                         (id % 13 == 0 ? "1" : "0") + ")");
        if (id % 50 == 0)
            database.run("INSERT INTO PartTable (pimItemId, partTypeId, data) VALUES (" +
                         std::to_string(id) + ", 1, '')");
    }
    database.run("COMMIT");
}

using Parts = std::vector<std::tuple<int64_t, int64_t, std::string>>;

Parts partsOf(const StoredCalendars& stored) {
    Parts parts;
    for (const StoredPart& part : stored.parts)
        parts.emplace_back(part.collection, part.storage, part.data);
    return parts;
}

std::vector<std::pair<int64_t, std::string>> collectionsOf(const StoredCalendars& stored) {
    std::vector<std::pair<int64_t, std::string>> collections;
    for (const Collection& collection : stored.collections)
        collections.emplace_back(collection.id, collection.resource);
    return collections;
}

struct Case {
    const char* name;
    std::string indexes;
    bool twoPayloads;
    bool ranged;  // whether the query's plan lets it be read in ranges
};

TEST(AkonadiSqliteStore, RangesOfThePartsQueryGiveItsRowsInItsOrder) {
    // Where an item may have two payloads, SQLite sorts the whole query's rows unless the parts
    // are read by item alone: its two payloads could then come in another order in a range.
    const Case cases[] = {
        {"Akonadi's indexes", std::string(typeAndItemIndexes) + uniquePartIndex + otherPartIndexes,
         false, true},
        {"an item's two payloads, read by item", std::string(typeAndItemIndexes) + plainPartIndex,
         true, true},
        {"an item's two payloads, sorted",
         std::string(typeAndItemIndexes) + plainPartIndex + otherPartIndexes, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("akonadi_sqlite_store_test." + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::string path = folder / "akonadi.db";
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
        DirectDatabase database(writer);
        // As Akonadi leaves it running: the rows of its last transactions in the -wal alone.
        database.run("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0");
        database.run(std::string(tables) + test.indexes);
        std::mt19937 random(2027);
        addItems(database, 0, 4000, test.twoPayloads, random);
        database.run("PRAGMA wal_checkpoint(TRUNCATE)");
        addItems(database, 80000, 4000, test.twoPayloads, random);
        database.run(
            "UPDATE PartTable SET data = data || 'changed' WHERE pimItemId % 3 = 0;"
            "DELETE FROM PartTable WHERE pimItemId % 11 = 0;"
            "DELETE FROM PimItemTable WHERE id % 11 = 0");
        ASSERT_GT(std::filesystem::file_size(path + "-wal"), size_t(4) << 20);

        std::optional<StoredCalendars> expected = storedCalendars(database);
        std::optional<StoredCalendars> read = sqliteCalendars(path);
        ASSERT_TRUE(expected && read);
        EXPECT_GT(expected->parts.size(), size_t(3000));
        EXPECT_EQ(partsOf(*read), partsOf(*expected));
        EXPECT_EQ(collectionsOf(*read), collectionsOf(*expected));
        EXPECT_EQ(partQueries(database).size(), test.ranged ? 4u : 1u);
        sqlite3_close(writer);
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
