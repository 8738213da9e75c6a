// The part of libmariadb (MariaDB's client library, which Akonadi's own MySQL driver links) that
// reads Akonadi's MySQL database, opened at run time so that only such a read pays for it.
#pragma once

#include <mysql.h>

#include "platform/linux/library.h"

namespace akonadi {

#define MYSQL_FUNCTIONS(X) \
    X(mysql_init)          \
    X(mysql_options)       \
    X(mysql_real_connect)  \
    X(mysql_real_query)    \
    X(mysql_use_result)    \
    X(mysql_num_fields)    \
    X(mysql_fetch_row)     \
    X(mysql_fetch_lengths) \
    X(mysql_free_result)   \
    X(mysql_errno)         \
    X(mysql_close)

struct MysqlLibrary {
    MYSQL_FUNCTIONS(LIBRARY_MEMBER)
};

// Resolved once; null when the library or one of its functions is missing, and then a MySQL
// database cannot be read.
const MysqlLibrary* mysqlLibrary();

}  // namespace akonadi
