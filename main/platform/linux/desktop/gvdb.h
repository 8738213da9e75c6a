// Reads one string value out of a GVDB file, the format of dconf's databases.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The string stored under key in the open file's root table, or none when the key is absent,
// holds another type, or the file is not a well-formed little-endian GVDB file. Reads only the
// parts of the file that the look-up needs, with a bounded number of reads.
std::optional<std::string> gvdbString(int fd, std::string_view key);
