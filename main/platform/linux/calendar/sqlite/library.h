// The part of SQLite that the database sources call, opened at run time so that only a read of
// their calendars pays for it.
#pragma once

#include <sqlite3.h>

#include "platform/linux/library.h"

namespace sqlite {

#define SQLITE_FUNCTIONS(X)     \
    X(sqlite3_open_v2)          \
    X(sqlite3_close)            \
    X(sqlite3_threadsafe)       \
    X(sqlite3_config)           \
    X(sqlite3_deserialize)      \
    X(sqlite3_db_config)        \
    X(sqlite3_limit)            \
    X(sqlite3_progress_handler) \
    X(sqlite3_exec)             \
    X(sqlite3_prepare_v2)       \
    X(sqlite3_bind_text)        \
    X(sqlite3_step)             \
    X(sqlite3_finalize)         \
    X(sqlite3_column_type)      \
    X(sqlite3_column_int64)     \
    X(sqlite3_column_text)      \
    X(sqlite3_column_blob)      \
    X(sqlite3_column_bytes)

struct Library {
    SQLITE_FUNCTIONS(LIBRARY_MEMBER)
};

// Resolved once; null when the library or one of its functions is missing (a build without
// sqlite3_deserialize among them), and then no database can be read.
const Library* library();

}  // namespace sqlite
