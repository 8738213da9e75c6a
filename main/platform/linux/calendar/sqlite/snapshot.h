// A copy of an SQLite database in WAL mode as its last committed transaction left it, made from
// the database file and its -wal without SQLite's locks: the programs that own these databases
// hold them open (Thunderbird with an exclusive lock), and nothing here may write beside them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sqlite {

// The database file with the -wal's committed frames written over it, marked as a rollback
// journal database so that SQLite reads it from memory as it stands; nothing when database is
// not an SQLite database. A -wal that is empty, torn or of another page size is read as far as
// its frames hold up to a commit.
std::optional<std::string> applyWal(std::string database, std::string_view wal);

// The snapshot of the database at path, read from it and path + "-wal". A checkpoint that
// restarts the -wal while they are read is seen by its header and the copy is made once more;
// nothing when that happens twice, or when either file is larger than cap or cannot be read.
std::optional<std::string> databaseSnapshot(const std::string& path, size_t cap);

}  // namespace sqlite
