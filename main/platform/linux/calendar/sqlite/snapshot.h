// A copy of an SQLite database in WAL mode as its last committed transaction left it, made from
// the database file and its -wal without SQLite's locks: the programs that own these databases
// hold them open (Thunderbird with an exclusive lock), and nothing here may write beside them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sqlite {

// Bytes that are not set to zero as they are made: a database's copy is read over them at once,
// on several threads, where zeroing them first would take one thread longer than the reading.
template <typename T>
struct Unset : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Unset<U>;
    };
    Unset() = default;
    template <typename U>
    Unset(const Unset<U>&) {}
    template <typename U>
    void construct(U* at) {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* at, Arguments&&... arguments) {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
};
using Image = std::vector<char, Unset<char>>;

// The database file with the -wal's committed frames written over it, marked as a rollback
// journal database so that SQLite reads it from memory as it stands; nothing when database is
// not an SQLite database. A -wal that is empty, torn or of another page size is read as far as
// its frames hold up to a commit.
std::optional<Image> applyWal(Image database, std::string_view wal);

// The snapshot of the database at path, read from it and path + "-wal". A checkpoint that
// restarts the -wal while they are read is seen by its header and the copy is made once more;
// nothing when that happens twice, or when either file is larger than cap or cannot be read.
// A large file of either is read in parts side by side (calendar/side_threads.h).
std::optional<Image> databaseSnapshot(const std::string& path, size_t cap);

}  // namespace sqlite
