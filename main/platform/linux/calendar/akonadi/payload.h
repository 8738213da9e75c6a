// An item's payload as Akonadi stores its part: in the row, or in a file of file_db_data that the
// row names; either of them xz-compressed or not.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/calendar/akonadi/rows.h"

namespace akonadi {

// The payload, uncompressed; nothing when it is larger than cap, stored where the resource keeps
// it (storage 2), named by a file name that is not one Akonadi makes (which could lead out of
// file_db_data), or cannot be read or uncompressed whole. files: file_db_data, opened.
std::optional<std::string> partPayload(StoredPart&& part, int files, size_t cap);

// The path below file_db_data of a part's file, of the levelled layout (the part id's last two
// digits as a folder: 1234_r0 in 34/) and of the flat one before it; nothing for another name.
std::optional<std::pair<std::string, std::string>> partFilePaths(std::string_view name);

// The data uncompressed, when it is an xz stream, within cap; nothing when it is not whole or
// uncompresses to more.
std::optional<std::string> uncompressed(std::string_view data, size_t cap);

bool isCompressed(std::string_view data);

}  // namespace akonadi
