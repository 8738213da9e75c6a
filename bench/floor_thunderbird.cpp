// The floor of `read` over a Thunderbird database: copies it and its -wal into memory (a tmpfs),
// opens the copy and runs the SELECTs the helper runs, stepping every row and taking every
// column's bytes. Prints the rows and the bytes taken.
// Usage: floor_thunderbird path/to/cache.sqlite
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// The statements of main/platform/linux/calendar/thunderbird/database.cpp, whole and in its order
// (the helper reads a large table in rowid ranges side by side: the same rows).
const char* const statements[] = {
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN"
    " ('cal_calendar_schema_version', 'cal_events', 'cal_properties', 'cal_attendees',"
    " 'cal_recurrence')",
    "SELECT version FROM cal_calendar_schema_version LIMIT 1",
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'cal_parameters'",
    "SELECT cal_id, id, title, ical_status, flags, event_start, event_start_tz, event_end,"
    " event_end_tz, recurrence_id, recurrence_id_tz, offline_journal FROM cal_events",
    "SELECT cal_id, item_id, recurrence_id, key, value FROM cal_properties"
    " WHERE key IN ('LOCATION', 'DESCRIPTION', 'URL')",
    "SELECT cal_id, item_id, recurrence_id, key1, key2, value FROM cal_parameters"
    " WHERE key1 IN ('LOCATION', 'DESCRIPTION', 'URL')",
    "SELECT cal_id, item_id, recurrence_id, icalString FROM cal_attendees",
    "SELECT cal_id, item_id, icalString FROM cal_recurrence",
};

// Steps every row of the statement; false when it cannot be run.
bool run(sqlite3* database, const char* sql, size_t& rows, size_t& bytes) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        for (int column = 0, count = sqlite3_column_count(statement); column < count; ++column) {
            sqlite3_column_text(statement, column);
            bytes += sqlite3_column_bytes(statement, column);
        }
    }
    return sqlite3_finalize(statement) == SQLITE_OK;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor_thunderbird path/to/cache.sqlite\n");
        return 2;
    }
    namespace fs = std::filesystem;
    char folder[] = "/dev/shm/floor-thunderbird-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    fs::path copy = fs::path(folder) / "cache.sqlite";
    fs::copy_file(argv[1], copy);
    fs::copy_file(std::string(argv[1]) + "-wal", copy.string() + "-wal");
    sqlite3* database = nullptr;
    size_t rows = 0, bytes = 0;
    bool done =
        sqlite3_open_v2(copy.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    for (const char* sql : statements)
        done = done && run(database, sql, rows, bytes);
    sqlite3_close(database);
    fs::remove_all(folder);
    if (!done) return 1;
    std::printf("%zu rows, %zu bytes\n", rows, bytes);
    return 0;
}
