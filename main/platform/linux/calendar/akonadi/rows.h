// What the Akonadi source reads from its database, whichever server keeps it: the rows of a query
// over one consistent state, and what is made of them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace akonadi {

// One row of a query's answer: a column's bytes (text or blob) or its integer; none for NULL.
class Row {
  public:
    virtual std::optional<std::string_view> bytes(int column) const = 0;
    virtual std::optional<int64_t> integer(int column) const = 0;

  protected:
    ~Row() = default;
};

// A database opened on one state of it, read-only.
class Database {
  public:
    // Runs a query and hands each row to the callback; false when it fails or is cut short.
    virtual bool each(const char* sql, const std::function<void(const Row&)>& row) = 0;

  protected:
    ~Database() = default;
};

// A calendar: a collection of events, of a resource.
struct Collection {
    int64_t id;
    std::string resource;  // the resource's identifier, e.g. akonadi_davgroupware_resource_0
};

// A stored item's payload part as the database row has it.
struct StoredPart {
    int64_t collection;
    int64_t storage;   // 0: in data; 1: a file of file_db_data named by data; 2: the resource's
    std::string data;  // the payload, or a file name
};

}  // namespace akonadi
