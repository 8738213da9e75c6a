// What Akonadi and KDE's identities keep in the user's settings: the server's database, the
// resources' names and kinds, the user's own addresses. Key files as KConfig writes them.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>

namespace akonadi {

enum class Driver { sqlite, mysql, unread };

struct ServerSettings {
    Driver driver;
    std::string database;  // SQLite: the file; MySQL: the database's name
};

// From akonadiserverrc: its Driver (QSQLITE3 or QSQLITE, QMYSQL; PostgreSQL is not read), else
// SQLite where its database is and MySQL where it is not, Akonadi's defaults of those releases.
ServerSettings serverSettings();

// Akonadi's folder of data: the SQLite database, file_db_data, the link to its sockets.
std::string dataFolder();

// The socket of the server's own MySQL, in the folder that socket-HOSTNAME-default links to;
// nothing when that link is not there (Akonadi has not run since the machine started).
std::optional<std::string> mysqlSocket();

// A resource, as its account: the name the user gave it and what kind it is.
struct Resource {
    std::string title;
    long type;           // an EKSourceType
    bool listed = true;  // false for the birthdays of the contacts, which are all-day
};

// Of a resource identifier such as akonadi_davgroupware_resource_0: its name from its
// agent_config file, else the identifier; its kind from agentsrc, else from the identifier.
Resource resourceNamed(const std::string& identifier);

// The addresses of KDE's default identity (emailidentities), lower case, without "mailto:".
std::unordered_set<std::string> ownAddresses();

}  // namespace akonadi
