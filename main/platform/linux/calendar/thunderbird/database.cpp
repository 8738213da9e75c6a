#include "platform/linux/calendar/thunderbird/database.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/linux/calendar/ical/text/content_lines.h"
#include "platform/linux/calendar/thunderbird/limits.h"
#include "platform/linux/calendar/thunderbird/snapshot.h"

namespace thunderbird {

namespace {

// A series' rows, and its items near the window, count; a margin of two days covers floating
// times, which the columns hold as if they were UTC, and all-day items.
constexpr double nearMs = 2 * 86400e3;

class Connection {
  public:
    Connection(const SqliteLibrary& sqlite, std::string image)
        : sqlite_(sqlite), image_(std::move(image)) {}
    ~Connection() {
        if (handle_) sqlite_.sqlite3_close(handle_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open();

    // Runs a query and hands each row to the callback; false when it fails or is cut short.
    bool each(const char* sql, const std::function<void(sqlite3_stmt*)>& row);

  private:
    const SqliteLibrary& sqlite_;
    std::string image_;  // the deserialized database, which SQLite reads in place
    sqlite3* handle_ = nullptr;
    long long steps_ = 0;
};

int countSteps(void* steps) {
    constexpr long long stepsPerCall = 1000;
    long long& taken = *static_cast<long long*>(steps);
    taken += stepsPerCall;
    return taken > databaseStepCap;
}

bool Connection::open() {
    if (sqlite_.sqlite3_open_v2(":memory:", &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY,
                                nullptr) != SQLITE_OK)
        return false;
    auto* bytes = reinterpret_cast<unsigned char*>(image_.data());
    if (sqlite_.sqlite3_deserialize(handle_, "main", bytes, image_.size(), image_.size(),
                                    SQLITE_DESERIALIZE_READONLY) != SQLITE_OK)
        return false;
    // The file is untrusted: no schema code runs, damaged cells are caught early, temporary
    // structures stay in memory, and the work is counted.
    sqlite_.sqlite3_db_config(handle_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite_.sqlite3_db_config(handle_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite_.sqlite3_progress_handler(handle_, 1000, countSteps, &steps_);
    return sqlite_.sqlite3_exec(handle_, "PRAGMA cell_size_check=ON; PRAGMA temp_store=MEMORY",
                                nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Connection::each(const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* statement = nullptr;
    int status = sqlite_.sqlite3_prepare_v2(handle_, sql, -1, &statement, nullptr);
    // Finalized however the rows' work ends, so that the connection can close.
    auto finalize = [this](sqlite3_stmt* done) { sqlite_.sqlite3_finalize(done); };
    std::unique_ptr<sqlite3_stmt, decltype(finalize)> held(statement, finalize);
    if (status != SQLITE_OK) return false;
    while ((status = sqlite_.sqlite3_step(statement)) == SQLITE_ROW)
        row(statement);
    return status == SQLITE_DONE;
}

struct Columns {
    const SqliteLibrary& sqlite;
    sqlite3_stmt* statement;

    // The column's text in SQLite's own buffer, valid until the next step.
    std::optional<std::string_view> view(int column) const {
        if (sqlite.sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
        auto* bytes = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(statement, column));
        if (!bytes) return std::string_view();
        return std::string_view(bytes, sqlite.sqlite3_column_bytes(statement, column));
    }

    std::optional<std::string> text(int column) const {
        std::optional<std::string_view> found = view(column);
        if (!found) return std::nullopt;
        return std::string(*found);
    }

    std::optional<int64_t> integer(int column) const {
        if (sqlite.sqlite3_column_type(statement, column) != SQLITE_INTEGER) return std::nullopt;
        return sqlite.sqlite3_column_int64(statement, column);
    }

    std::optional<StoredTime> time(int column) const {
        std::optional<int64_t> micros = integer(column);
        if (!micros) return std::nullopt;
        return StoredTime{*micros, text(column + 1).value_or("")};
    }
};

// The key that the other tables' rows find their event row by.
// The key that the other tables' rows find their event row by, made in a buffer kept from row to
// row.
const std::string& rowKey(std::string& key, std::string_view calendar, std::string_view item,
                          std::optional<int64_t> recurrenceId) {
    key.assign(calendar);
    key += '\0';
    key += item;
    key += '\0';
    if (recurrenceId) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, *recurrenceId).ptr;
        key.append(digits, end);
    }
    return key;
}

std::string rowKey(std::string_view calendar, std::string_view item,
                   std::optional<int64_t> recurrenceId) {
    std::string key;
    rowKey(key, calendar, item, recurrenceId);
    return key;
}

bool near(int64_t startMicros, int64_t endMicros, const ical::Window& window) {
    return double(endMicros) / 1000 >= window.startMs - nearMs &&
           double(startMicros) / 1000 <= window.endMs + nearMs;
}

// An icalString column's content line, folds undone, as the engine reads it. A column of more
// than one line, or whose name is not one of names, is not taken.
std::optional<std::string> contentLine(std::string_view text,
                                       std::initializer_list<std::string_view> names) {
    ical::ContentLines lines(text);
    std::optional<ical::ContentLine> line = lines.next();
    if (!line || std::none_of(names.begin(), names.end(), [&](std::string_view wanted) {
            return ical::sameName(line->name, wanted);
        }))
        return std::nullopt;
    std::string whole =
        std::string(line->name) + std::string(line->parameters) + ":" + std::string(line->value);
    if (lines.next()) return std::nullopt;
    return whole;
}

using Items = std::map<std::string, std::vector<StoredItem>>;

class Reader {
  public:
    Reader(const SqliteLibrary& sqlite, Connection& connection, const CalendarIds& calendars,
           const ical::Window& window)
        : sqlite_(sqlite), connection_(connection), calendars_(calendars), window_(window) {}

    std::optional<Items> read(bool parameters);

  private:
    bool events();
    bool properties();
    bool parameters();
    bool attendees();
    bool rules();
    EventRow* row(sqlite3_stmt* statement, int calendar, int item, int recurrenceId);

    const SqliteLibrary& sqlite_;
    Connection& connection_;
    const CalendarIds& calendars_;
    const ical::Window& window_;
    Items items_;
    std::unordered_map<std::string, EventRow*> rows_;
    std::unordered_map<std::string, StoredItem*> series_;
    std::string key_;
};

std::optional<Items> Reader::read(bool withParameters) {
    if (!events() || !properties() || (withParameters && !parameters()) || !attendees() || !rules())
        return std::nullopt;
    return std::move(items_);
}

bool Reader::events() {
    // Exceptions come after their series, whatever the order of the rows.
    std::vector<std::pair<std::string, EventRow>> exceptions;
    bool done = connection_.each(
        "SELECT cal_id, id, title, ical_status, flags, event_start, event_start_tz, event_end,"
        " event_end_tz, recurrence_id, recurrence_id_tz, offline_journal FROM cal_events",
        [&](sqlite3_stmt* statement) {
            Columns columns{sqlite_, statement};
            std::optional<std::string_view> calendarId = columns.view(0);
            // Rows marked deleted offline wait for the server to hear of it.
            constexpr int64_t deletedOffline = 4;
            if (!calendarId || !calendars_.contains(*calendarId) ||
                columns.integer(11) == deletedOffline)
                return;
            // Single items far from the window are passed over before anything is copied.
            int64_t flags = columns.integer(4).value_or(0);
            std::optional<int64_t> start = columns.integer(5), end = columns.integer(7);
            bool exception = columns.integer(9).has_value();
            if (!start || (!exception && !(flags & recurrenceFlag) &&
                           !near(*start, end.value_or(*start), window_)))
                return;
            std::optional<std::string> calendar(*calendarId), id = columns.text(1);
            if (!id) return;
            EventRow row{*id,
                         columns.text(2),
                         columns.text(3),
                         flags,
                         columns.time(5),
                         columns.time(7),
                         columns.time(9),
                         {},
                         {}};
            if (exception) {
                exceptions.emplace_back(std::move(*calendar), std::move(row));
                return;
            }
            std::vector<StoredItem>& list = items_[*calendar];
            std::string key = rowKey(*calendar, *id, std::nullopt);
            if (series_.contains(key)) return;  // one item for an id, as Thunderbird reads it
            list.push_back(StoredItem{std::move(row), {}, {}});
            series_.emplace(std::move(key), nullptr);
        });
    if (!done) return false;
    // The lists are complete: their items stay where they are from here on.
    for (auto& [calendar, list] : items_)
        for (StoredItem& item : list) {
            std::string key = rowKey(calendar, item.master.id, std::nullopt);
            series_[key] = &item;
            rows_[key] = &item.master;
        }
    for (auto& [calendar, row] : exceptions) {
        auto found = series_.find(rowKey(calendar, row.id, std::nullopt));
        if (found == series_.end() || !(found->second->master.flags & recurrenceFlag)) continue;
        found->second->exceptions.push_back(std::move(row));
    }
    for (auto& [key, item] : series_)
        for (EventRow& exception : item->exceptions) {
            std::string calendar = key.substr(0, key.find('\0'));
            rows_.emplace(rowKey(calendar, exception.id, exception.recurrenceId->micros),
                          &exception);
        }
    return true;
}

EventRow* Reader::row(sqlite3_stmt* statement, int calendar, int item, int recurrenceId) {
    Columns columns{sqlite_, statement};
    std::optional<std::string_view> calendarId = columns.view(calendar),
                                    itemId = columns.view(item);
    if (!calendarId || !itemId) return nullptr;
    auto found = rows_.find(rowKey(key_, *calendarId, *itemId, columns.integer(recurrenceId)));
    return found == rows_.end() ? nullptr : found->second;
}

bool Reader::properties() {
    return connection_.each(
        "SELECT cal_id, item_id, recurrence_id, key, value FROM cal_properties"
        " WHERE key IN ('LOCATION', 'DESCRIPTION', 'URL')",
        [&](sqlite3_stmt* statement) {
            EventRow* event = row(statement, 0, 1, 2);
            if (!event) return;  // of an item far from the window
            Columns columns{sqlite_, statement};
            std::optional<std::string> value = columns.text(4);
            if (value) event->properties.push_back({*columns.text(3), *value, {}});
        });
}

bool Reader::parameters() {
    return connection_.each(
        "SELECT cal_id, item_id, recurrence_id, key1, key2, value FROM cal_parameters"
        " WHERE key1 IN ('LOCATION', 'DESCRIPTION', 'URL')",
        [&](sqlite3_stmt* statement) {
            EventRow* event = row(statement, 0, 1, 2);
            if (!event) return;
            Columns columns{sqlite_, statement};
            std::optional<std::string> name = columns.text(4), value = columns.text(5);
            if (!name || !value) return;
            for (Property& property : event->properties)
                if (property.name == *columns.text(3))
                    property.parameters.emplace_back(*name, *value);
        });
}

bool Reader::attendees() {
    return connection_.each(
        "SELECT cal_id, item_id, recurrence_id, icalString FROM cal_attendees",
        [&](sqlite3_stmt* statement) {
            EventRow* event = row(statement, 0, 1, 2);
            if (!event) return;
            std::optional<std::string> text = Columns{sqlite_, statement}.text(3);
            if (!text) return;
            if (auto line = contentLine(*text, {"ATTENDEE"}))
                event->attendees.push_back(std::move(*line));
        });
}

bool Reader::rules() {
    return connection_.each(
        "SELECT cal_id, item_id, icalString FROM cal_recurrence", [&](sqlite3_stmt* statement) {
            Columns columns{sqlite_, statement};
            std::optional<std::string_view> calendar = columns.view(0), item = columns.view(1);
            std::optional<std::string> text = columns.text(2);
            if (!calendar || !item || !text) return;
            auto found = series_.find(rowKey(key_, *calendar, *item, std::nullopt));
            if (found == series_.end() || !(found->second->master.flags & recurrenceFlag)) return;
            if (auto line = contentLine(*text, {"RRULE", "RDATE", "EXDATE", "EXRULE"}))
                found->second->rules.push_back(std::move(*line));
        });
}

// The schema version, when the tables read are tables (not views, which would run code of the
// file's own).
std::optional<int64_t> schemaVersion(const SqliteLibrary& sqlite, Connection& connection) {
    int64_t tables = 0;
    std::optional<int64_t> version;
    bool done =
        connection.each(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN"
            " ('cal_calendar_schema_version', 'cal_events', 'cal_properties', 'cal_attendees',"
            " 'cal_recurrence')",
            [&](sqlite3_stmt* statement) {
                tables = Columns{sqlite, statement}.integer(0).value_or(0);
            }) &&
        tables == 5 &&
        connection.each("SELECT version FROM cal_calendar_schema_version LIMIT 1",
                        [&](sqlite3_stmt* statement) {
                            version = Columns{sqlite, statement}.integer(0);
                        });
    return done ? version : std::nullopt;
}

bool hasParameterTable(const SqliteLibrary& sqlite, Connection& connection) {
    int64_t tables = 0;
    connection.each(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'cal_parameters'",
        [&](sqlite3_stmt* statement) {
            tables = Columns{sqlite, statement}.integer(0).value_or(0);
        });
    return tables == 1;
}

}  // namespace

std::optional<Items> storedItems(const SqliteLibrary& sqlite, const std::string& path,
                                 const CalendarIds& calendars, const ical::Window& window) {
    std::optional<std::string> image = databaseSnapshot(path, databaseFileCap);
    if (!image) return std::nullopt;
    Connection connection(sqlite, std::move(*image));
    if (!connection.open()) return std::nullopt;
    std::optional<int64_t> version = schemaVersion(sqlite, connection);
    if (version != 22 && version != 23) return std::nullopt;
    bool parameters = *version == 23;
    if (parameters && !hasParameterTable(sqlite, connection)) return std::nullopt;
    return Reader(sqlite, connection, calendars, window).read(parameters);
}

}  // namespace thunderbird
