// An SQLite database opened read-only from a snapshot in memory, with its work counted: the
// database files of the sources are outside input.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/calendar/sqlite/library.h"

namespace sqlite {

class Connection {
  public:
    // stepCap: SQLite's steps (virtual machine instructions) that all its queries may take.
    Connection(const Library& library, std::string image, long long stepCap)
        : library_(library), image_(std::move(image)), stepCap_(stepCap) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open();

    // Runs a query and hands each row to the callback; false when it fails or is cut short.
    bool each(const char* sql, const std::function<void(sqlite3_stmt*)>& row);

  private:
    static int countSteps(void* connection);

    const Library& library_;
    std::string image_;  // the deserialized database, which SQLite reads in place
    long long stepCap_;
    sqlite3* handle_ = nullptr;
    long long steps_ = 0;
};

// The columns of a row that a query hands over.
struct Columns {
    const Library& library;
    sqlite3_stmt* statement;

    // The column's bytes in SQLite's own buffer, valid until the next step; text or blob alike.
    std::optional<std::string_view> view(int column) const;
    std::optional<std::string> text(int column) const;
    std::optional<int64_t> integer(int column) const;
};

}  // namespace sqlite
