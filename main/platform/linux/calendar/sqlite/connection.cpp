#include "platform/linux/calendar/sqlite/connection.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/calendar/side_threads.h"

namespace sqlite {

Connection::Connection(const Library& library, Image image, long long stepCap)
    : library_(library), image_(std::make_shared<Shared>(std::move(image), stepCap)) {}

Connection::Connection(const Connection& same) : library_(same.library_), image_(same.image_) {}

Connection::~Connection() {
    if (handle_) library_.sqlite3_close(handle_);
}

int Connection::countSteps(void* shared) {
    constexpr long long stepsPerCall = 1000;
    auto* counted = static_cast<Shared*>(shared);
    return counted->steps.fetch_add(stepsPerCall, std::memory_order_relaxed) + stepsPerCall >
           counted->stepCap;
}

bool Connection::open() {
    // Each connection is used by one thread at a time: SQLite need not lock it for each call.
    if (library_.sqlite3_open_v2(":memory:", &handle_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX,
                                 nullptr) != SQLITE_OK)
        return false;
    auto* bytes = reinterpret_cast<unsigned char*>(image_->bytes.data());
    size_t size = image_->bytes.size();
    if (library_.sqlite3_deserialize(handle_, "main", bytes, size, size,
                                     SQLITE_DESERIALIZE_READONLY) != SQLITE_OK)
        return false;
    // The file is untrusted: no schema code runs, damaged cells are caught early, temporary
    // structures stay in memory, and the work is counted.
    library_.sqlite3_db_config(handle_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    library_.sqlite3_db_config(handle_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    library_.sqlite3_progress_handler(handle_, 1000, countSteps, image_.get());
    // Pages are read where they are in the image rather than copied into a cache of the
    // connection's own.
    std::string settings =
        "PRAGMA cell_size_check=ON; PRAGMA temp_store=MEMORY; PRAGMA mmap_size=" +
        std::to_string(size);
    return library_.sqlite3_exec(handle_, settings.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Connection::each(const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* statement = nullptr;
    int status = library_.sqlite3_prepare_v2(handle_, sql, -1, &statement, nullptr);
    // Finalized however the rows' work ends, so that the connection can close.
    auto finalize = [this](sqlite3_stmt* done) { library_.sqlite3_finalize(done); };
    std::unique_ptr<sqlite3_stmt, decltype(finalize)> held(statement, finalize);
    if (status != SQLITE_OK) return false;
    while ((status = library_.sqlite3_step(statement)) == SQLITE_ROW)
        row(statement);
    return status == SQLITE_DONE;
}

void sideBySide(const Library& library, size_t count, const std::function<void(size_t)>& part) {
    calendar::sideBySide(count, library.sqlite3_threadsafe() != 0, part);
}

bool readSideBySide(const Library& library, Connection& first, size_t count,
                    const std::function<bool(size_t i, Connection& connection)>& read) {
    std::vector<char> done(count, false);
    sideBySide(library, count, [&](size_t i) {
        std::optional<Connection> other;  // closed on the thread that read with it
        Connection& own = i == 0 ? first : other.emplace(first);
        done[i] = (i == 0 || own.open()) && read(i, own);
    });
    return std::count(done.begin(), done.end(), false) == 0;
}

std::optional<std::string_view> Columns::view(int column) const {
    int type = library.sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL) return std::nullopt;
    // Text is asked for as text, so that a number reads as its digits; a blob as it is.
    const void* bytes = type == SQLITE_BLOB ? library.sqlite3_column_blob(statement, column)
                                            : library.sqlite3_column_text(statement, column);
    if (!bytes) return std::string_view();
    return std::string_view(static_cast<const char*>(bytes),
                            library.sqlite3_column_bytes(statement, column));
}

std::optional<std::string> Columns::text(int column) const {
    std::optional<std::string_view> found = view(column);
    if (!found) return std::nullopt;
    return std::string(*found);
}

std::optional<int64_t> Columns::integer(int column) const {
    if (library.sqlite3_column_type(statement, column) != SQLITE_INTEGER) return std::nullopt;
    return library.sqlite3_column_int64(statement, column);
}

}  // namespace sqlite
