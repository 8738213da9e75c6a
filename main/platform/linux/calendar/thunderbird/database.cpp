#include "platform/linux/calendar/thunderbird/database.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/linux/calendar/ical/text/content_lines.h"
#include "platform/linux/calendar/sqlite/connection.h"
#include "platform/linux/calendar/sqlite/snapshot.h"
#include "platform/linux/calendar/thunderbird/limits.h"

namespace thunderbird {

namespace {

// A series' rows, and its items near the window, count; a margin of two days covers floating
// times, which the columns hold as if they were UTC, and all-day items.
constexpr double nearMs = 2 * 86400e3;

using sqlite::Columns;
using sqlite::Connection;

// A time column with its _tz column after it.
std::optional<StoredTime> time(const Columns& columns, int column) {
    std::optional<int64_t> micros = columns.integer(column);
    if (!micros) return std::nullopt;
    return StoredTime{*micros, columns.text(column + 1).value_or("")};
}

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
    Reader(const sqlite::Library& sqlite, Connection& connection, const CalendarIds& calendars,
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

    const sqlite::Library& sqlite_;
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
                         time(columns, 5),
                         time(columns, 7),
                         time(columns, 9),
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
    return connection_.each("SELECT cal_id, item_id, recurrence_id, icalString FROM cal_attendees",
                            [&](sqlite3_stmt* statement) {
                                EventRow* event = row(statement, 0, 1, 2);
                                if (!event) return;
                                std::optional<std::string> text =
                                    Columns{sqlite_, statement}.text(3);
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
std::optional<int64_t> schemaVersion(const sqlite::Library& sqlite, Connection& connection) {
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
        connection.each(
            "SELECT version FROM cal_calendar_schema_version LIMIT 1",
            [&](sqlite3_stmt* statement) { version = Columns{sqlite, statement}.integer(0); });
    return done ? version : std::nullopt;
}

bool hasParameterTable(const sqlite::Library& sqlite, Connection& connection) {
    int64_t tables = 0;
    connection.each(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'cal_parameters'",
        [&](sqlite3_stmt* statement) {
            tables = Columns{sqlite, statement}.integer(0).value_or(0);
        });
    return tables == 1;
}

}  // namespace

std::optional<Items> storedItems(const sqlite::Library& sqlite, const std::string& path,
                                 const CalendarIds& calendars, const ical::Window& window) {
    std::optional<std::string> image = sqlite::databaseSnapshot(path, databaseFileCap);
    if (!image) return std::nullopt;
    Connection connection(sqlite, std::move(*image), databaseStepCap);
    if (!connection.open()) return std::nullopt;
    std::optional<int64_t> version = schemaVersion(sqlite, connection);
    if (version != 22 && version != 23) return std::nullopt;
    bool parameters = *version == 23;
    if (parameters && !hasParameterTable(sqlite, connection)) return std::nullopt;
    return Reader(sqlite, connection, calendars, window).read(parameters);
}

}  // namespace thunderbird
