// An SQLite database opened read-only from a snapshot in memory, with its work counted: the
// database files of the sources are outside input.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/calendar/sqlite/library.h"
#include "platform/linux/calendar/sqlite/snapshot.h"

namespace sqlite {

class Connection {
  public:
    // stepCap: SQLite's steps (virtual machine instructions) that all its queries may take.
    Connection(const Library& library, Image image, long long stepCap);
    // Another connection on the same image, for a thread of its own (a connection is used by one
    // thread at a time): its steps count with those of every connection on the image against
    // the one cap. The image lives as long as any of them.
    explicit Connection(const Connection& same);
    ~Connection();
    Connection& operator=(const Connection&) = delete;

    bool open();

    // Runs a query and hands each row to the callback; false when it fails or is cut short.
    bool each(const char* sql, const std::function<void(sqlite3_stmt*)>& row);

  private:
    // The deserialized database, which SQLite reads in place and never writes, and the steps
    // taken on it.
    struct Shared {
        Shared(Image bytes, long long stepCap) : bytes(std::move(bytes)), stepCap(stepCap) {}
        Image bytes;
        long long stepCap;
        std::atomic<long long> steps = 0;
    };

    static int countSteps(void* shared);

    const Library& library_;
    std::shared_ptr<Shared> image_;
    sqlite3* handle_ = nullptr;
};

// Runs part(0) to part(count - 1) side by side (calendar::sideBySide) where SQLite may be called
// from several threads at once, one after another otherwise.
void sideBySide(const Library& library, size_t count, const std::function<void(size_t)>& part);

// Reads read(0, first), and read(i, connection) for i from 1 to count - 1 on a connection of its
// own to first's image, opened and closed on the thread that reads with it, side by side as
// above: whether every one opened and read returned true.
bool readSideBySide(const Library& library, Connection& first, size_t count,
                    const std::function<bool(size_t i, Connection& connection)>& read);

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
