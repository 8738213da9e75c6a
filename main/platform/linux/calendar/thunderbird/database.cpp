#include "platform/linux/calendar/thunderbird/database.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <functional>
#include <latch>
#include <memory>
#include <new>
#include <thread>

#include "platform/linux/calendar/ical/text/content_lines.h"
#include "platform/linux/calendar/sqlite/connection.h"
#include "platform/linux/calendar/sqlite/snapshot.h"
#include "platform/linux/calendar/thunderbird/limits.h"

namespace thunderbird {

std::string_view RowBytes::copy(std::string_view bytes) {
    return join({bytes});
}

std::string_view RowBytes::join(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (std::string_view part : parts)
        size += part.size();
    if (size == 0) return {};
    if (size > left_) {
        // Blocks of a quarter of a MiB: few for an ordinary calendar, and each its own mapping
        // rather than a heap's.
        constexpr size_t blockSize = 256 << 10;
        size_t block = std::max(blockSize, size);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
        free_ = blocks_.back().get();
        left_ = block;
    }
    char* at = free_;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        std::memcpy(free_, part.data(), part.size());
        free_ += part.size();
    }
    left_ -= size;
    return {at, size};
}

namespace {

// A series' rows, and its items near the window, count; a margin of two days covers floating
// times, which the columns hold as if they were UTC, and all-day items.
constexpr double nearMs = 2 * 86400e3;

using sqlite::Columns;
using sqlite::Connection;

// The key that the other tables' rows find their event row by, made in a buffer kept from row to
// row: the calendar, the item and the recurrence id, each ended by a NUL but the last.
const std::string& rowKey(std::string& key, std::string_view calendar, std::string_view item,
                          std::optional<int64_t> recurrenceId) {
    // The NULs keep the parts apart: without them calendar "a" with item "bc" would give the same
    // key as "ab" with "c".
    key.assign(calendar);
    key += '\0';
    key += item;
    key += '\0';
    // A series has no recurrence id, so its key ends with the second NUL; an exception's key goes
    // on with digits, such as 5000000. The two cannot be mixed up.
    if (recurrenceId) {
        // An int64_t needs at most 20 characters with its sign. to_chars writes no terminating
        // NUL, hence the append up to end.
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, *recurrenceId).ptr;
        key.append(digits, end);
    }
    return key;
}

bool near(int64_t startMicros, int64_t endMicros, const ical::Window& window) {
    return double(endMicros) / 1000 >= window.startMs - nearMs &&
           double(startMicros) / 1000 <= window.endMs + nearMs;
}

// An icalString column's content line, folds undone, as the engine reads it, copied into bytes.
// A column of more than one line, or whose name is not one of names, is not taken.
std::optional<std::string_view> contentLine(std::string_view text,
                                            std::initializer_list<std::string_view> names,
                                            RowBytes& bytes) {
    ical::ContentLines lines(text);
    std::optional<ical::ContentLine> line = lines.next();
    if (!line || std::none_of(names.begin(), names.end(), [&](std::string_view wanted) {
            return ical::sameName(line->name, wanted);
        }))
        return std::nullopt;
    std::string_view whole = bytes.join({line->name, line->parameters, ":", line->value});
    if (lines.next()) return std::nullopt;
    return whole;
}

// The queries a table's rows are read with, one after another: select itself, or where the
// table is large, select over rowid ranges that side by side give the same rows in the same
// order. That is so only where select scans the table's own b-tree, which is in rowid order, and
// a range's query the same b-tree by rowid; a schema where either is read otherwise (an index
// that covers the columns, a column named rowid, a table without one) is read whole.
std::vector<std::string> partQueries(const sqlite::Library& sqlite, Connection& connection,
                                     const std::string& select, const std::string& table,
                                     bool withWhere) {
    constexpr int64_t rowsPerPart = 2048;
    constexpr int64_t partCap = 4;
    auto plan = [&](const std::string& sql) {
        std::vector<std::string> details;
        bool done = connection.each(("EXPLAIN QUERY PLAN " + sql).c_str(), [&](sqlite3_stmt* row) {
            details.emplace_back(Columns{sqlite, row}.view(3).value_or(""));
        });
        return done && details.size() == 1 ? details.front() : std::string();
    };
    auto range = [&](int64_t low, int64_t high) {
        return select + (withWhere ? " AND " : " WHERE ") + "rowid BETWEEN " + std::to_string(low) +
               " AND " + std::to_string(high);
    };
    std::optional<int64_t> low, high;
    bool bounded = connection.each(
        ("SELECT (SELECT min(rowid) FROM " + table + "), (SELECT max(rowid) FROM " + table + ")")
            .c_str(),
        [&](sqlite3_stmt* row) {
            low = Columns{sqlite, row}.integer(0);
            high = Columns{sqlite, row}.integer(1);
        });
    if (!bounded || !low || !high || *high < *low) return {select};
    __int128 span = __int128(*high) - *low + 1;
    int64_t parts = int64_t(std::clamp<__int128>(span / rowsPerPart, 1, partCap));
    if (parts == 1 || plan(select) != "SCAN " + table ||
        plan(range(*low, *high)) !=
            "SEARCH " + table + " USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)")
        return {select};
    std::vector<std::string> queries;
    for (int64_t part = 0; part < parts; ++part) {
        int64_t from = int64_t(*low + span * part / parts);
        int64_t to = int64_t(*low + span * (part + 1) / parts - 1);
        queries.push_back(range(from, to));
    }
    return queries;
}

// The event rows by their keys; the first row of a key is the one kept.
class RowIndex {
  public:
    struct Entry {
        const char* key = nullptr;
        uint32_t keySize = 0, hash = 0;
        EventRow* row = nullptr;
        StoredItem* series = nullptr;  // the item, for the row of a series or single item

        bool is(std::string_view other, uint32_t otherHash) const {
            return hash == otherHash && std::string_view(key, keySize) == other;
        }
    };

    static uint32_t hashOf(std::string_view key) {
        return uint32_t(std::hash<std::string_view>{}(key));
    }

    const Entry* find(std::string_view key) const { return find(key, hashOf(key)); }
    const Entry* find(std::string_view key, uint32_t hash) const {
        if (slots_.empty()) return nullptr;
        for (size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Entry& entry = slots_[at];
            if (!entry.row) return nullptr;
            if (entry.is(key, hash)) return &entry;
        }
    }

    // The new entry of a key whose bytes stay where they are, its row for the caller to set; null
    // when the key has one already.
    Entry* insert(std::string_view key) { return insert(key, hashOf(key)); }
    Entry* insert(std::string_view key, uint32_t hash) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        size_t at = hash & mask();
        for (; slots_[at].row; at = (at + 1) & mask())
            if (slots_[at].is(key, hash)) return nullptr;
        ++used_;
        slots_[at].key = key.data();
        slots_[at].keySize = uint32_t(key.size());
        slots_[at].hash = hash;
        return &slots_[at];
    }

  private:
    size_t mask() const { return slots_.size() - 1; }

    // Grown fourfold, from room for some twelve thousand rows: a calendar's rows are many or few.
    void grow() {
        std::vector<Entry> old(slots_.empty() ? size_t(1) << 14 : slots_.size() * 4);
        old.swap(slots_);
        for (const Entry& entry : old) {
            if (!entry.row) continue;
            size_t at = entry.hash & mask();
            while (slots_[at].row)
                at = (at + 1) & mask();
            slots_[at] = entry;
        }
    }

    std::vector<Entry> slots_;
    size_t used_ = 0;
};

constexpr const char* eventsSelect =
    "SELECT cal_id, id, title, ical_status, flags, event_start, event_start_tz, event_end,"
    " event_end_tz, recurrence_id, recurrence_id_tz, offline_journal FROM cal_events";

// The rows of one rowid range of cal_events, in their order: the items (one for each row of a
// series or single item, with its key, before the first of a key is kept) and the exceptions.
class EventPart {
  public:
    EventPart(const sqlite::Library& sqlite, const CalendarIds& calendars,
              const ical::Window& window)
        : sqlite_(sqlite), calendars_(calendars), window_(window) {}

    bool read(Connection& connection, const std::string& sql);

    struct Master {
        std::string_view key;
        uint32_t hash;
        const std::string* calendar;
        StoredItem* item;
    };
    RowBytes bytes;
    std::vector<std::unique_ptr<StoredItem[]>> items;
    std::vector<Master> masters;
    std::vector<std::pair<const std::string*, EventRow>> exceptions;

  private:
    StoredItem& newItem();
    std::optional<StoredTime> time(const Columns& columns, int column);

    const sqlite::Library& sqlite_;
    const CalendarIds& calendars_;
    const ical::Window& window_;
    size_t inBlock_ = 0;
    std::string key_;
    std::string_view lastZone_;
};

constexpr size_t itemBlock = 1024;

StoredItem& EventPart::newItem() {
    if (items.empty() || inBlock_ == itemBlock) {
        items.push_back(std::make_unique<StoredItem[]>(itemBlock));
        inBlock_ = 0;
    }
    return items.back()[inBlock_++];
}

// A time column with its _tz column after it; a zone the same as the last one read is kept once.
std::optional<StoredTime> EventPart::time(const Columns& columns, int column) {
    std::optional<int64_t> micros = columns.integer(column);
    if (!micros) return std::nullopt;
    std::string_view zone = columns.view(column + 1).value_or("");
    if (zone != lastZone_) lastZone_ = bytes.copy(zone);
    return StoredTime{*micros, lastZone_};
}

bool EventPart::read(Connection& connection, const std::string& sql) {
    return connection.each(sql.c_str(), [&](sqlite3_stmt* statement) {
        Columns columns{sqlite_, statement};
        std::optional<std::string_view> calendarId = columns.view(0);
        // Rows marked deleted offline wait for the server to hear of it.
        constexpr int64_t deletedOffline = 4;
        if (!calendarId) return;
        auto wanted = calendars_.find(*calendarId);
        if (wanted == calendars_.end() || columns.integer(11) == deletedOffline) return;
        // Single items far from the window are passed over before anything is copied.
        int64_t flags = columns.integer(4).value_or(0);
        std::optional<int64_t> start = columns.integer(5), end = columns.integer(7);
        bool exception = columns.integer(9).has_value();
        if (!start || (!exception && !(flags & recurrenceFlag) &&
                       !near(*start, end.value_or(*start), window_)))
            return;
        std::optional<std::string_view> id = columns.view(1);
        if (!id) return;
        auto optionalText = [&](int column) -> std::optional<std::string_view> {
            std::optional<std::string_view> text = columns.view(column);
            if (text) return bytes.copy(*text);
            return std::nullopt;
        };
        EventRow row;
        row.id = bytes.copy(*id);
        row.title = optionalText(2);
        row.status = optionalText(3);
        row.flags = flags;
        row.start = time(columns, 5);
        row.end = time(columns, 7);
        row.recurrenceId = time(columns, 9);
        if (exception) {
            exceptions.emplace_back(&*wanted, std::move(row));
            return;
        }
        StoredItem& item = newItem();
        item.master = std::move(row);
        std::string_view key = bytes.copy(rowKey(key_, *wanted, *id, std::nullopt));
        masters.push_back({key, RowIndex::hashOf(key), &*wanted, &item});
    });
}

// The rows of cal_events, read on the calling thread and on others beside it: the items of each
// calendar, and the index of their rows that the other tables' rows are linked by.
class EventRows {
  public:
    EventRows(const sqlite::Library& sqlite, const CalendarIds& calendars,
              const ical::Window& window)
        : sqlite_(sqlite), calendars_(calendars), window_(window) {}

    bool read(Connection& connection);

    RowIndex index;
    std::map<std::string, std::vector<const StoredItem*>, std::less<>> calendars;
    std::vector<EventPart> parts;

  private:
    const sqlite::Library& sqlite_;
    const CalendarIds& calendars_;
    const ical::Window& window_;
};

bool EventRows::read(Connection& connection) {
    std::vector<std::string> queries =
        partQueries(sqlite_, connection, eventsSelect, "cal_events", false);
    parts.reserve(queries.size());
    for (size_t i = 0; i < queries.size(); ++i)
        parts.emplace_back(sqlite_, calendars_, window_);
    if (!sqlite::readSideBySide(
            sqlite_, connection, queries.size(),
            [&](size_t i, Connection& own) { return parts[i].read(own, queries[i]); }))
        return false;
    // One item for an id, as Thunderbird reads it: the first row's.
    std::vector<const StoredItem*>* list = nullptr;
    const std::string* listed = nullptr;
    for (EventPart& part : parts)
        for (const EventPart::Master& master : part.masters) {
            RowIndex::Entry* entry = index.insert(master.key, master.hash);
            if (!entry) continue;
            entry->row = &master.item->master;
            entry->series = master.item;
            if (master.calendar != listed) {
                list = &calendars[*master.calendar];
                listed = master.calendar;
            }
            list->push_back(master.item);
        }
    // Exceptions come after their series, whatever the order of the rows.
    std::string key;
    std::vector<std::pair<const std::string*, StoredItem*>> withExceptions;
    for (EventPart& part : parts)
        for (auto& [calendar, row] : part.exceptions) {
            const RowIndex::Entry* found = index.find(rowKey(key, *calendar, row.id, std::nullopt));
            if (!found || !(found->series->master.flags & recurrenceFlag)) continue;
            if (found->series->exceptions.empty())
                withExceptions.emplace_back(calendar, found->series);
            found->series->exceptions.push_back(std::move(row));
        }
    // The lists are complete: their rows stay where they are from here on. An exception's row is
    // found by its series' calendar up to the first NUL, as the series' key reads.
    for (auto [calendar, item] : withExceptions) {
        std::string_view prefix = std::string_view(*calendar).substr(0, calendar->find('\0'));
        for (EventRow& exception : item->exceptions) {
            RowIndex::Entry* entry = index.insert(parts.front().bytes.copy(
                rowKey(key, prefix, exception.id, exception.recurrenceId->micros)));
            if (entry) entry->row = &exception;
        }
    }
    return true;
}

// Links row to the chain's end; rows are the chain's table.
template <typename Rows>
void link(RowChain& chain, uint32_t row, Rows& rows) {
    if (chain.first == noRow)
        chain.first = row;
    else
        rows[chain.last].next = row;
    chain.last = row;
}

// The rows of another table, read on a thread of its own and on others beside it, each part on a
// connection of its own: each row kept with the key of its event row until the event rows are
// known, then linked to that row.
template <typename Row>
class TableRows {
  public:
    TableRows(const sqlite::Library& sqlite, const Connection& first)
        : sqlite_(sqlite), connection_(first) {}
    virtual ~TableRows() = default;

    // Reads the table, waits until the event rows are known, and links its rows to them.
    void run(std::latch& eventsKnown, const bool& eventsRead, const RowIndex& index) {
        read_ = connection_.open() && readParts(eventsKnown, eventsRead, index);
        if (!read_ || !eventsRead) return;
        // The parts' rows in their order: the table's rows that belong to an event row.
        size_t count = 0;
        for (const Part& part : parts_)
            count += part.found.size();
        rows.reserve(count);
        for (Part& part : parts_)
            for (auto [row, event] : part.found) {
                rows.push_back(std::move(part.rows[row]));
                linked(*event, uint32_t(rows.size() - 1));
            }
        after(index);
    }

    bool done() const { return read_; }

    std::vector<Row> rows;  // of the rows read, those linked
    std::vector<RowBytes> bytes;

  protected:
    // The table's query, and whether it has a WHERE clause already; the name of its table.
    virtual std::string select() const = 0;
    virtual std::string table() const = 0;
    virtual bool withWhere() const { return false; }
    // The rows of one rowid range, each with the key of its event row, and once the event rows
    // are known, the rows that belong to one with that row.
    struct Key {
        std::string_view bytes;
        uint32_t hash;
    };
    struct Part {
        std::vector<Key> keys;
        std::vector<Row> rows;
        std::vector<std::pair<uint32_t, const RowIndex::Entry*>> found;
        RowBytes* bytes;
        std::string key;  // the buffer a key is made in
    };
    // Takes one row of a part into it.
    virtual void take(const Columns& columns, Part& part) = 0;
    // Links the row to its event row.
    virtual void linked(const RowIndex::Entry& event, uint32_t row) = 0;
    // What follows the linking.
    virtual void after(const RowIndex&) {}

    // The key of the row's event row from its calendar, item and recurrence id columns, copied;
    // nothing without a calendar or an item.
    std::optional<Key> key(const Columns& columns, Part& part, int calendar, int item,
                           std::optional<int> recurrenceId) {
        std::optional<std::string_view> calendarId = columns.view(calendar),
                                        itemId = columns.view(item);
        if (!calendarId || !itemId) return std::nullopt;
        std::string_view bytes =
            part.bytes->copy(rowKey(part.key, *calendarId, *itemId,
                                    recurrenceId ? columns.integer(*recurrenceId) : std::nullopt));
        return Key{bytes, RowIndex::hashOf(bytes)};
    }

    const sqlite::Library& sqlite_;
    Connection connection_;

  private:
    // Each part read on a connection of its own, side by side; then, once the event rows are
    // known, each part's rows found among them, side by side as well.
    bool readParts(std::latch& eventsKnown, const bool& eventsRead, const RowIndex& index) {
        std::vector<std::string> queries =
            partQueries(sqlite_, connection_, select(), table(), withWhere());
        parts_.resize(queries.size());
        bytes.resize(queries.size());
        return sqlite::readSideBySide(
            sqlite_, connection_, queries.size(), [&](size_t i, Connection& own) {
                Part& part = parts_[i];
                part.bytes = &bytes[i];
                if (!own.each(queries[i].c_str(), [&](sqlite3_stmt* statement) {
                        take(Columns{sqlite_, statement}, part);
                    }))
                    return false;
                eventsKnown.wait();
                if (!eventsRead) return true;
                for (uint32_t row = 0; row < part.keys.size(); ++row)
                    if (const RowIndex::Entry* event =
                            index.find(part.keys[row].bytes, part.keys[row].hash))
                        part.found.emplace_back(row, event);
                return true;
            });
    }

    bool read_ = false;
    std::vector<Part> parts_;
};

class PropertyRows final : public TableRows<Property> {
  public:
    using TableRows::TableRows;

    bool withParameters = false;  // cal_parameters is there (schema 23)

  private:
    std::string select() const override {
        return "SELECT cal_id, item_id, recurrence_id, key, value FROM cal_properties"
               " WHERE key IN ('LOCATION', 'DESCRIPTION', 'URL')";
    }
    std::string table() const override { return "cal_properties"; }
    bool withWhere() const override { return true; }

    void take(const Columns& columns, Part& part) override {
        std::optional<std::string_view> name = columns.view(3), value = columns.view(4);
        if (!name || !value) return;
        std::optional<Key> row = key(columns, part, 0, 1, 2);
        if (!row) return;
        part.keys.push_back(*row);
        part.rows.push_back({part.bytes->copy(*name), part.bytes->copy(*value), {}});
    }

    void linked(const RowIndex::Entry& event, uint32_t row) override {
        link(event.row->properties, row, rows);
    }

    // The parameters of the properties, once those are linked.
    void after(const RowIndex& index) override {
        if (!withParameters) return;
        RowBytes& own = bytes.emplace_back();
        std::string buffer;
        parametersRead_ = connection_.each(
            "SELECT cal_id, item_id, recurrence_id, key1, key2, value FROM cal_parameters"
            " WHERE key1 IN ('LOCATION', 'DESCRIPTION', 'URL')",
            [&](sqlite3_stmt* statement) {
                Columns columns{sqlite_, statement};
                std::optional<std::string_view> calendarId = columns.view(0),
                                                itemId = columns.view(1),
                                                property = columns.view(3), name = columns.view(4),
                                                value = columns.view(5);
                if (!calendarId || !itemId || !property || !name || !value) return;
                const RowIndex::Entry* event =
                    index.find(rowKey(buffer, *calendarId, *itemId, columns.integer(2)));
                if (!event) return;
                std::string_view nameCopy, valueCopy;
                for (uint32_t at = event->row->properties.first; at != noRow; at = rows[at].next)
                    if (rows[at].name == *property) {
                        if (nameCopy.empty() && valueCopy.empty()) {
                            nameCopy = own.copy(*name);
                            valueCopy = own.copy(*value);
                        }
                        rows[at].parameters.emplace_back(nameCopy, valueCopy);
                    }
            });
    }

  public:
    bool parametersRead() const { return !withParameters || parametersRead_; }

  private:
    bool parametersRead_ = false;
};

// The rows of a table of content lines: cal_attendees, linked to their event rows, or
// cal_recurrence, linked to their series. Each is read as a content line as it is taken.
class LineRows final : public TableRows<Line> {
  public:
    enum class Kind { attendees, rules };
    LineRows(const sqlite::Library& sqlite, const Connection& first, Kind kind)
        : TableRows(sqlite, first), kind_(kind) {}

  private:
    std::string select() const override {
        return kind_ == Kind::attendees
                   ? "SELECT cal_id, item_id, recurrence_id, icalString FROM cal_attendees"
                   : "SELECT cal_id, item_id, icalString FROM cal_recurrence";
    }
    std::string table() const override {
        return kind_ == Kind::attendees ? "cal_attendees" : "cal_recurrence";
    }

    void take(const Columns& columns, Part& part) override {
        bool attendees = kind_ == Kind::attendees;
        std::optional<std::string_view> text = columns.view(attendees ? 3 : 2);
        if (!text) return;
        std::optional<Key> row =
            key(columns, part, 0, 1, attendees ? std::optional<int>(2) : std::nullopt);
        if (!row) return;
        std::optional<std::string_view> line =
            attendees ? contentLine(*text, {"ATTENDEE"}, *part.bytes)
                      : contentLine(*text, {"RRULE", "RDATE", "EXDATE", "EXRULE"}, *part.bytes);
        if (!line) return;
        part.keys.push_back(*row);
        part.rows.push_back({*line, noRow, uint32_t(std::count(line->begin(), line->end(), '\n'))});
    }

    void linked(const RowIndex::Entry& event, uint32_t row) override {
        if (kind_ == Kind::attendees) {
            link(event.row->attendees, row, rows);
        } else if (event.series && (event.series->master.flags & recurrenceFlag)) {
            link(event.series->rules, row, rows);
        }
    }

    Kind kind_;
};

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

// What reading one database holds: its snapshot and connections, and its tables' rows.
struct Reading {
    Reading(const sqlite::Library& sqlite, sqlite::Image image, const CalendarIds& calendars,
            const ical::Window& window)
        : connection(sqlite, std::move(image), databaseStepCap),
          events(sqlite, calendars, window),
          properties(sqlite, connection),
          attendees(sqlite, connection, LineRows::Kind::attendees),
          rules(sqlite, connection, LineRows::Kind::rules) {}

    Connection connection;
    EventRows events;
    PropertyRows properties;
    LineRows attendees, rules;
};

// Reads the tables of an open snapshot: cal_events on the calling thread, the others each on a
// thread of its own; their rows wait for the event rows to be known, then are linked to them.
bool readTables(const sqlite::Library& sqlite, Reading& reading) {
    std::latch eventsKnown(1);
    bool eventsRead = false;
    const RowIndex& index = reading.events.index;
    sqlite::sideBySide(sqlite, 4, [&](size_t table) {
        switch (table) {
            case 0: {
                struct Known {
                    std::latch& known;
                    ~Known() { known.count_down(); }  // also when the reading fails or throws
                } known{eventsKnown};
                eventsRead = reading.events.read(reading.connection);
                break;
            }
            case 1:
                reading.properties.run(eventsKnown, eventsRead, index);
                break;
            case 2:
                reading.attendees.run(eventsKnown, eventsRead, index);
                break;
            default:
                reading.rules.run(eventsKnown, eventsRead, index);
        }
    });
    return eventsRead && reading.properties.done() && reading.properties.parametersRead() &&
           reading.attendees.done() && reading.rules.done();
}

}  // namespace

std::optional<StoredItems> storedItems(const sqlite::Library& sqlite, const std::string& path,
                                       const CalendarIds& calendars, const ical::Window& window) {
    std::optional<sqlite::Image> image = sqlite::databaseSnapshot(path, databaseFileCap);
    if (!image) return std::nullopt;
    Reading reading(sqlite, std::move(*image), calendars, window);
    Connection& connection = reading.connection;
    if (!connection.open()) return std::nullopt;
    std::optional<int64_t> version = schemaVersion(sqlite, connection);
    if (version != 22 && version != 23) return std::nullopt;
    reading.properties.withParameters = *version == 23;
    if (reading.properties.withParameters && !hasParameterTable(sqlite, connection))
        return std::nullopt;
    if (!readTables(sqlite, reading)) return std::nullopt;
    StoredItems stored;
    stored.calendars = std::move(reading.events.calendars);
    for (EventPart& part : reading.events.parts) {
        std::move(part.items.begin(), part.items.end(), std::back_inserter(stored.items));
        stored.rows.bytes.push_back(std::move(part.bytes));
    }
    stored.rows.properties = std::move(reading.properties.rows);
    stored.rows.attendees = std::move(reading.attendees.rows);
    stored.rows.rules = std::move(reading.rules.rows);
    for (auto* table : {&reading.properties.bytes, &reading.attendees.bytes, &reading.rules.bytes})
        std::move(table->begin(), table->end(), std::back_inserter(stored.rows.bytes));
    return stored;
}

}  // namespace thunderbird
