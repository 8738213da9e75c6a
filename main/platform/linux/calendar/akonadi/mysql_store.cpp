/*
 * Reads Akonadi's calendars through a MySQL client library loaded at run time. One connection is
 * opened over the server's socket, starts a read-only transaction, and is handed to
 * storedCalendars as a Database. Its queries stream their rows to a callback, one row at a time,
 * and share one byte allowance. Closing the connection ends the transaction.
 */
#include "platform/linux/calendar/akonadi/mysql_store.h"

#include <charconv>
#include <cstring>
#include <memory>

#include "platform/linux/calendar/akonadi/limits.h"
#include "platform/linux/calendar/akonadi/mysql_library.h"

namespace akonadi {

namespace {

// A view of the row just fetched. The client library owns the bytes and reuses them, so neither
// the row nor its views may outlive the callback they are passed to.
class MysqlRow final : public Row {
  public:
    MysqlRow(MYSQL_ROW row, const unsigned long* lengths, unsigned columns)
        : row_(row), lengths_(lengths), columns_(columns) {}

    std::optional<std::string_view> bytes(int column) const override {
        if (column < 0 || unsigned(column) >= columns_ || !row_[column]) return std::nullopt;
        return std::string_view(row_[column], lengths_[column]);
    }

    // The text protocol hands every value over as text.
    std::optional<int64_t> integer(int column) const override {
        std::optional<std::string_view> text = bytes(column);
        if (!text) return std::nullopt;
        int64_t value = 0;
        auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        // The whole text must be a number that fits: "12x", an empty value and one beyond 64 bits
        // all give nothing.
        if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
        return value;
    }

  private:
    MYSQL_ROW row_;
    const unsigned long* lengths_;
    unsigned columns_;
};

class MysqlDatabase final : public Database {
  public:
    explicit MysqlDatabase(const MysqlLibrary& library)
        : library_(library), handle_(library.mysql_init(nullptr)) {}
    ~MysqlDatabase() {
        if (handle_) library_.mysql_close(handle_);
    }
    MysqlDatabase(const MysqlDatabase&) = delete;
    MysqlDatabase& operator=(const MysqlDatabase&) = delete;

    bool open(const std::string& socket, const std::string& database);
    bool each(const char* sql, const std::function<void(const Row&)>& row) override;

  private:
    bool run(const char* sql) {
        return library_.mysql_real_query(handle_, sql, std::strlen(sql)) == 0;
    }

    const MysqlLibrary& library_;
    MYSQL* handle_;
    size_t answered_ = 0;  // bytes of the answers so far
};

bool MysqlDatabase::open(const std::string& socket, const std::string& database) {
    if (!handle_) return false;
    // The options take pointers to unsigned seconds and must be set before connecting to have
    // effect.
    unsigned connect = connectTime.count(), answer = answerTime.count();
    library_.mysql_options(handle_, MYSQL_OPT_CONNECT_TIMEOUT, &connect);
    library_.mysql_options(handle_, MYSQL_OPT_READ_TIMEOUT, &answer);
    library_.mysql_options(handle_, MYSQL_OPT_WRITE_TIMEOUT, &answer);
    // MySQL's plain "utf8" holds at most three bytes a character; emoji need this one.
    library_.mysql_options(handle_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!library_.mysql_real_connect(handle_, nullptr, nullptr, nullptr, database.c_str(), 0,
                                     socket.c_str(), 0))
        return false;
    // Every query of the read sees the state of the transaction's start, and none can write.
    return run("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
}

bool MysqlDatabase::each(const char* sql, const std::function<void(const Row&)>& row) {
    if (!run(sql)) return false;
    // Freeing the result also reads off the rows not yet fetched, without which the connection
    // would refuse its next query. The unique_ptr does so on the early return and when the
    // callback throws.
    auto release = [this](MYSQL_RES* done) { library_.mysql_free_result(done); };
    // Rows come from the server as they are fetched instead of being stored first, so the callback
    // must not start another query on this connection.
    std::unique_ptr<MYSQL_RES, decltype(release)> result(library_.mysql_use_result(handle_),
                                                         release);
    if (!result) return false;
    unsigned columns = library_.mysql_num_fields(result.get());
    while (MYSQL_ROW fields = library_.mysql_fetch_row(result.get())) {
        const unsigned long* lengths = library_.mysql_fetch_lengths(result.get());
        // The sum runs over all queries of the connection, and a NULL adds 0. The row that passes
        // the cap is not handed on, and the false makes the query count as failed although earlier
        // rows were delivered.
        for (unsigned i = 0; i < columns; ++i)
            answered_ += lengths[i];
        if (answered_ > answerByteCap) return false;
        row(MysqlRow(fields, lengths, columns));
    }
    // A row that could not be fetched (the connection lost, the time up) ends the rows as the
    // last one does, and only the error tells them apart.
    return library_.mysql_errno(handle_) == 0;
}

}  // namespace

std::optional<StoredCalendars> mysqlCalendars(const std::string& socket,
                                              const std::string& database) {
    const MysqlLibrary* library = mysqlLibrary();
    if (!library) return std::nullopt;
    MysqlDatabase connection(*library);
    if (!connection.open(socket, database)) return std::nullopt;
    return storedCalendars(connection);
}

}  // namespace akonadi
